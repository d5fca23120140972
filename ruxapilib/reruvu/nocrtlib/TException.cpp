/*
 * Builds exception texts. A narrow text is kept as given. A wide text is kept and converted once
 * into the narrow form that what() returns. SystemError puts the operation in front of the error
 * text of its code.
 */
#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include "ruxapilib/reruvu/nocrtlib/StringConvert.h"
#include "ruxapilib/reruvu/nocrtlib/WinErrorMessage.h"

namespace {

std::string ErrorText(int code)
{
    const NoCrtString text = WinErrorMessage(code);
    // When the message string could not be allocated, the text falls back to "error <code>", such
    // as "error 13".
    return text.AllocFailed() ? std::string("error ") + std::to_string(code) : text.c_str();
}

ucs2string Widen(const std::string& ansi)
{
    ucs2string wide;
    CodePageToWide(ansi.data(), ansi.size(), AnsiCodePage(), wide);
    return wide;
}

}  // namespace

// A null pointer becomes an empty text.
TException::TException(const char* text) : wide_given_(false), narrow_(text ? text : "") {}

TException::TException(const std::string& text) : wide_given_(false), narrow_(text) {}

TException::TException(const char16_t* text) : TException(ucs2string(text ? text : u"")) {}

TException::TException(const ucs2string& text) : wide_given_(true), wide_(text)
{
    ConvertString(wide_, narrow_);
}

SystemError::SystemError(int code) : TException(ErrorText(code)), code_(code) {}

SystemError::SystemError(const char* operation, int code)
    : SystemError(std::string(operation), code)
{
}

SystemError::SystemError(const std::string& operation, int code)
    : TException(operation + " failed: " + ErrorText(code)), code_(code)
{
}

// The whole message is built as UCS-2, which keeps the operation's wide characters. Only the error
// text is widened from the ANSI code page.
SystemError::SystemError(const char16_t* operation, int code)
    : TException(ucs2string(std::u16string(operation) + u" failed: " + Widen(ErrorText(code)))),
      code_(code)
{
}
