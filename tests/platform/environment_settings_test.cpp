// The TARVELO_* settings as every part reads them: what a switch and a
// number take, and that a value they cannot take is said once, with what
// was expected and what the firmware does instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/environment_settings.h"

namespace {

using namespace tarvelo;

constexpr const char* kName = "TARVELO_TEST_SETTING";

// Reads the setting with `value` (nullptr: unset) and gives what
// standard error received meanwhile.
template <typename Read>
std::string errors_of(const char* value, Read read) {
    if (value == nullptr) ::unsetenv(kName);
    else ::setenv(kName, value, 1);
    ::testing::internal::CaptureStderr();
    read();
    return ::testing::internal::GetCapturedStderr();
}

TEST(EnvironmentSettings, NumbersAreWholeDecimalOrHexadecimalWithinTheirRange) {
    struct Case { const char* value; std::uint64_t read; bool refused; };
    const Case cases[] = {
        {nullptr, 7, false},
        {"", 7, false},
        {"0", 0, false},
        {"1000", 1000, false},
        {"0x10", 16, false},
        {"0XfF", 255, false},
        {"010", 10, false},  // decimal, not octal
        {"4294967295", 4294967295u, false},
        {"4294967296", 7, true},  // beyond the most
        {"99999999999999999999999", 7, true},
        {"abc", 7, true},
        {"-1", 7, true},
        {"+5", 7, true},
        {" 5", 7, true},
        {"10k", 7, true},
        {"0x", 7, true},
        {"1.5", 7, true},
    };
    for (const Case& c : cases) {
        std::uint64_t read = 0;
        const std::string errors = errors_of(c.value, [&] {
            read = environment::number(kName, UINT32_MAX, 7, "a number of things", "using 7");
        });
        EXPECT_EQ(read, c.read) << (c.value ? c.value : "unset");
        EXPECT_EQ(errors, c.refused ? std::string(kName) + "=" + c.value + ": expected a number of things; using 7\n" : "")
            << (c.value ? c.value : "unset");
    }
}

TEST(EnvironmentSettings, SwitchesAreZeroOrOne) {
    struct Case { const char* value; bool on; bool refused; };
    const Case cases[] = {
        {nullptr, false, false}, {"", false, false}, {"0", false, false}, {"1", true, false},
        {"yes", false, true},    {"no", false, true}, {"true", false, true}, {"2", false, true},
    };
    for (const Case& c : cases) {
        bool on = true;
        const std::string errors = errors_of(c.value, [&] { on = environment::switch_on(kName); });
        EXPECT_EQ(on, c.on) << (c.value ? c.value : "unset");
        EXPECT_EQ(errors, c.refused ? std::string(kName) + "=" + c.value + ": expected 0 or 1; left off\n" : "")
            << (c.value ? c.value : "unset");
    }
}

// A setting read again says its mistake once; another value is said too.
TEST(EnvironmentSettings, AMistakeIsSaidOnce) {
    const auto read = [] { environment::number(kName, 100, 1, "a count", "using 1"); };
    EXPECT_EQ(errors_of("many", read), std::string(kName) + "=many: expected a count; using 1\n");
    EXPECT_EQ(errors_of("many", read), "");
    EXPECT_EQ(errors_of("lots", read), std::string(kName) + "=lots: expected a count; using 1\n");
    EXPECT_EQ(errors_of("many", read), "");
}

}  // namespace
