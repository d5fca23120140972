/*
 * Reads code, ID and message from row 0 of a response, and falls back to the plain Result reading
 * when the code or the ID does not parse.
 */
#include "ruxapilib/IDResult.h"

#include "ruxapilib/IntText.h"
#include "ruxapilib/ResponseTable.h"

IDResult::IDResult(const ResponseTable& table) : Result(-1, std::string())
{
    if (!parseInt(table.field(0, 0), rc)) {
        message = table.text(0, 0);
        return;
    }
    // Field 1 counts as an ID only when isId accepts it; otherwise the message starts at field 1.
    const std::string candidate = table.field(0, 1);
    if (isId(candidate)) {
        id = candidate;
        idRead = true;
        message = table.field(0, 2);
    } else {
        message = table.text(0, 1);
    }
}

std::string IDResult::toString() const
{
    return Result::toString() + ",id=" + id;
}

bool IDResult::isId(const std::string& text)
{
    int scratch = 0;
    // Stream reading stops at the first non-digit, so "12-34" and "12abc" already pass here.
    if (parseInt(text, scratch))
        return true;
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        return false;
    const std::size_t after = text.find_first_not_of('-', dash);
    return parseInt(text.substr(0, dash), scratch) && after != std::string::npos
           && parseInt(text.substr(after), scratch);
}
