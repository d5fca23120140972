#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <exception>
#include <string>

// Exception carrying a text given either narrow (in the process's ANSI code
// page) or wide (UCS-2). what() always gives the narrow form: a wide text is
// converted once, at construction, so every call returns the same buffer.
class TException : public std::exception
{
public:
    explicit TException(const char* text);
    explicit TException(const std::string& text);
    explicit TException(const char16_t* text);
    explicit TException(const ucs2string& text);

    const char* what() const noexcept override { return narrow_.c_str(); }

    bool IsWide() const { return wide_given_; }
    // The wide text as given; empty when the text was given narrow.
    const ucs2string& WideText() const { return wide_; }

private:
    bool wide_given_;
    ucs2string wide_;
    dbcsstring narrow_;
};

// Failure of a foundation check or of the exec layer's set-up.
class AException : public TException
{
public:
    explicit AException(const char* text) : TException(text) {}
    explicit AException(const std::string& text) : TException(text) {}
};

// Failure of a system call, with its error code: an errno value, or a
// resolver (getaddrinfo) code; see WinErrorMessage() for the texts.
class SystemError : public TException
{
public:
    // The text is the error text of the code.
    explicit SystemError(int code);
    // "<operation> failed: <error text>".
    SystemError(const char* operation, int code);
    SystemError(const std::string& operation, int code);
    // The same, built as wide text.
    SystemError(const char16_t* operation, int code);

    int Code() const { return code_; }

private:
    int code_;
};
