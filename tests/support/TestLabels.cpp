#include "tests/support/TestLabels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace ruxtest {

namespace {

const char* const kLabelsVariable = "RUX_TEST_LABELS";

}  // namespace

bool hasLabel(const std::string& label)
{
    const char* labels = std::getenv(kLabelsVariable);
    if (!labels)
        return true;
    std::istringstream list(labels);
    for (std::string item; std::getline(list, item, ',');)
        if (item == label)
            return true;
    return false;
}

std::string missingLabelText(const std::string& label, const std::string& because)
{
    std::string name = "this test";
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    return name + " " + because + " but has no label \"" + label + "\": add its suite (or the test) to rux_test_labels(" +
           label + " ...) in tests/CMakeLists.txt";
}

}  // namespace ruxtest
