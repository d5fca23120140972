#include "winapi/WWLibResult.h"

#include "ruxapilib/reruvu/nocrtlib/StringConvert.h"
#include "ruxapilib/reruvu/nocrtlib/WinErrorMessage.h"

#include <string>

#include <unistd.h>

namespace WWLib {

void CBase::CopyResult(const CBase& other)
{
    operation_ = other.operation_;
    code_ = other.code_;
}

void CBase::SetResult(const char16_t* operation, ErrorCode code)
{
    operation_ = operation;
    code_ = code;
}

ucs2string CBase::GetSuccessMessage() const
{
    return GetOperation() + u" succeeded.";
}

ucs2string CBase::GetFailureMessage() const
{
    const ucs2string kind = GetErrorKind();
    const ucs2string text = GetErrorText();
    const std::string code = std::to_string(GetErrorCode());
    std::u16string message = GetOperation() + u" failed: ";
    message += kind.empty() ? std::u16string(u"error code: ") : kind + u" error: ";
    message.append(code.begin(), code.end());
    message += text.empty() ? std::u16string(u".") : u": " + text;
    return message;
}

ucs2string CWinApiBase::GetErrorText() const
{
    const NoCrtString text = WinErrorMessage(GetErrorCode());
    ucs2string wide;
    if (!text.AllocFailed())
        CodePageToWide(text.c_str(), text.length(), AnsiCodePage(), wide);
    return wide;
}

CHandle::CHandle(int fd, bool closeOnRelease)
    : descriptor_(std::make_shared<Descriptor>(Descriptor{fd, closeOnRelease}))
{
}

CHandle::Descriptor::~Descriptor()
{
    if (closeOnRelease && fd >= 0)
        close(fd);
}

}  // namespace WWLib
