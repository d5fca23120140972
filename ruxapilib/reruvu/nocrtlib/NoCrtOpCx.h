#pragma once

#include "ruxapilib/reruvu/nocrtlib/NoCrtString.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtVector.h"

// Operation context: collects the error, warning and information texts of a
// foundation operation that reports failure by its return value. Callers
// turn a failed operation into their own exception with Render().
//
// Once an allocation inside the context has failed, AllocFailed() stays true
// and later texts are dropped.
class NoCrtOpCx
{
public:
    void AddInfo(const char* text) { Add(infos_, text); }
    void AddWarning(const char* text) { Add(warnings_, text); }
    void AddError(const char* text) { Add(errors_, text); }

    bool AllocFailed() const { return af_; }
    const NoCrtVector<NoCrtString>& Errors() const { return errors_; }
    const NoCrtVector<NoCrtString>& Warnings() const { return warnings_; }
    const NoCrtVector<NoCrtString>& Infos() const { return infos_; }

    // Every entry prefixed with "[Error] ", "[Warning] " or "[Info] ", errors
    // first, with separator between consecutive entries. Check the result's
    // AllocFailed() before reading it.
    NoCrtString Render(const char* separator) const;

private:
    void Add(NoCrtVector<NoCrtString>& list, const char* text);

    bool af_ = false;
    NoCrtVector<NoCrtString> infos_;
    NoCrtVector<NoCrtString> warnings_;
    NoCrtVector<NoCrtString> errors_;
};
