#pragma once

#include "ruxapilib/reruvu/nocrtlib/TException.h"
#include "winapi/WWLibResult.h"

namespace WWLib {

class BaseException : public TException
{
public:
    using TException::TException;
};

// Built from a failed result holder: the text is the holder's message, and
// the operation, code and error text stay available on their own.
template <class Code>
class BaseExceptionEx : public BaseException
{
public:
    explicit BaseExceptionEx(const CBase& result)
        : BaseException(result.GetMessage()),
          operation_(result.GetOperation()),
          code_(static_cast<Code>(result.GetErrorCode())),
          errorText_(result.GetErrorText())
    {
    }

    const ucs2string& GetOperation() const { return operation_; }
    Code GetErrorCode() const { return code_; }
    const ucs2string& GetErrorText() const { return errorText_; }

private:
    ucs2string operation_;
    Code code_;
    ucs2string errorText_;
};

class FileException : public BaseExceptionEx<CBase::ErrorCode>
{
public:
    using BaseExceptionEx<CBase::ErrorCode>::BaseExceptionEx;
};

}  // namespace WWLib
