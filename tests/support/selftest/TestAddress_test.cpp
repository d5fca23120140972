#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

using namespace ruxtest;

namespace {

const char* const kVariable = "RUX_TEST_ADDRESS";

// Sets the variable for one case and puts back what the run had.
class ScopedNetworkSetting {
public:
    explicit ScopedNetworkSetting(const char* value)
    {
        if (const char* old = std::getenv(kVariable))
            m_old = old;
        setenv(kVariable, value, 1);
    }
    ~ScopedNetworkSetting()
    {
        if (m_old)
            setenv(kVariable, m_old->c_str(), 1);
        else
            unsetenv(kVariable);
    }

private:
    std::optional<std::string> m_old;
};

}  // namespace

TEST(TestAddress, OnlyALoopbackNetworkOfThreeOctetsIsTaken)
{
    struct Case {
        const char* setting;
        bool taken;
    };
    const Case cases[] = {
        {"127.0.0", true},    {"127.255.9", true},  {"127.0.0.1", false}, {"127.0", false},
        {"10.0.0", false},    {"127.256.0", false}, {"127.a.0", false},   {"127.0.", false},
        {"127..0", false},    {"127.0.1000", false}, {" 127.0.0", false},
    };
    for (const Case& c : cases) {
        ScopedNetworkSetting setting(c.setting);
        if (c.taken)
            EXPECT_EQ(testNetwork(), c.setting);
        else
            EXPECT_THROW(testNetwork(), std::runtime_error) << c.setting;
    }
    ScopedNetworkSetting empty("");
    EXPECT_EQ(testNetwork(), "127.0.0");
}
