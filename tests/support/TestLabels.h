#pragma once

#include <string>

namespace ruxtest {

// The ctest labels of the running test, as tests/CMakeLists.txt gives them
// (RUX_TEST_LABELS, set by ctest only). A test that does what a label
// stands for without carrying it fails, so no test escapes the stage or the
// selection that label feeds.

// Whether the running test carries the label; true outside ctest (a test
// run by hand checks nothing).
bool hasLabel(const std::string& label);
// What a test that lacks `label` is told: what it did and where to add it.
std::string missingLabelText(const std::string& label, const std::string& because);

}  // namespace ruxtest
