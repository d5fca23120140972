#pragma once

// A session that cannot go on for a reason of the exec client's own (the
// password cannot be unsealed, or there is none). The worker reports it, as
// it reports a refused login (SSH::AuthenticationFailed), as "Session
// terminated by exception: " followed by the text.

#include <exception>
#include <string>

class SessionError : public std::exception
{
public:
    explicit SessionError(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};
