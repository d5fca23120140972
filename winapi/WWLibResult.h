#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <memory>

namespace WWLib {

// Outcome of one system call: the call's name and its error code, and the
// messages composed from them. A failure reads
//   "<operation> failed: <kind> error: <code>: <text>"
// ("error code: " when there is no kind, "." instead of ": <text>" when
// there is no text).
class CBase
{
public:
    using ErrorCode = int;

    virtual ~CBase() = default;

    virtual bool Succeeded() const = 0;
    virtual bool Failed() const { return !Succeeded(); }
    virtual ucs2string GetOperation() const { return operation_; }
    virtual ErrorCode GetErrorCode() const { return code_; }
    virtual ucs2string GetErrorText() const { return {}; }
    virtual ucs2string GetMessage() const
    {
        return Succeeded() ? GetSuccessMessage() : GetFailureMessage();
    }
    virtual void CopyResult(const CBase& other);
    virtual ucs2string GetErrorKind() const { return {}; }
    virtual ucs2string GetSuccessMessage() const;
    virtual ucs2string GetFailureMessage() const;

protected:
    void SetResult(const char16_t* operation, ErrorCode code);

private:
    ucs2string operation_;
    ErrorCode code_ = 0;
};

// Result of an operating-system call: succeeded when the code is 0; the
// code is an errno value with its system text (nocrtlib/WinErrorMessage.h).
class CWinApiBase : public CBase
{
public:
    bool Succeeded() const override { return GetErrorCode() == 0; }
    ucs2string GetErrorText() const override;
    ucs2string GetErrorKind() const override { return u"Linux"; }
};

// A file descriptor shared by every copy: the last copy to go closes it
// (when closeOnRelease), exactly once, also when an exception unwinds.
class CHandle : public CWinApiBase
{
public:
    explicit CHandle(int fd = -1, bool closeOnRelease = true);

    int GetHandle() const { return descriptor_->fd; }
    bool IsValid() const { return descriptor_->fd >= 0; }

protected:
    void Attach(int fd) { descriptor_->fd = fd; }

private:
    struct Descriptor {
        int fd;
        bool closeOnRelease;
        ~Descriptor();
    };
    std::shared_ptr<Descriptor> descriptor_;
};

}  // namespace WWLib
