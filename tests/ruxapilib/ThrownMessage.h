#pragma once

#include <string>

// The what() text of the E that f throws, or "(nothing thrown)" so that a
// missing exception shows up in the comparison.
template <class E, class F>
std::string thrownMessage(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}
