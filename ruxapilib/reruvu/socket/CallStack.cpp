/*
 * Formats a CallStack chain by walking m_prev outward from this entry. FormatEntry() is virtual,
 * so a CallStackWithNr link adds its number wherever it sits in the chain.
 */
#include "ruxapilib/reruvu/socket/CallStack.h"

namespace CryptoPP {

std::string CallStack::Format() const
{
    std::string text = FormatEntry();
    for (CallStack const* p = m_prev; p; p = p->m_prev) {
        text += " <- ";
        text += p->FormatEntry();
    }
    return text;
}

std::string CallStack::FormatEntry() const
{
    // A null info gives an empty entry.
    return m_info ? m_info : "";
}

std::string CallStackWithNr::FormatEntry() const
{
    return CallStack::FormatEntry() + ": " + std::to_string(m_nr);
}

}  // namespace CryptoPP
