#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <memory>

// Wipes a string that held a secret when the scope ends: every unit becomes
// 0 (spare capacity included) and the length stays. Either watches a string
// that lives elsewhere (not owned: it stays, wiped) or holds a new empty one
// of its own (a new dbcsstring gets the process's ANSI code page).
template <class S>
class AutoCleanString
{
public:
    explicit AutoCleanString(bool wipe = true)
        : owned_(std::make_unique<S>()), string_(owned_.get()), wipe_(wipe)
    {
    }
    explicit AutoCleanString(S& s, bool wipe = true) : string_(&s), wipe_(wipe) {}
    ~AutoCleanString()
    {
        if (wipe_)
            WipeString(*string_);
    }
    AutoCleanString(const AutoCleanString&) = delete;
    AutoCleanString& operator=(const AutoCleanString&) = delete;

    S& get() { return *string_; }
    S& operator*() { return *string_; }
    S* operator->() { return string_; }
    bool Owns() const { return owned_ != nullptr; }
    void SetWipe(bool wipe) { wipe_ = wipe; }

private:
    std::unique_ptr<S> owned_;
    S* string_;
    bool wipe_;
};
