#include "platform/environment_settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace tarvelo::environment {

void report_refused(const char* name, const char* value, const char* expected, const char* instead) {
    // A setting may be read again (each start of the scheduler reads the
    // clock's): the same mistake is said once.
    static std::mutex lock;
    static std::set<std::pair<std::string, std::string>> reported;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!reported.emplace(name, value).second) return;
    }
    std::fprintf(stderr, "%s=%s: expected %s; %s\n", name, value, expected, instead);
}

bool switch_on(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] == '\0' || std::strcmp(v, "0") == 0) return false;
    if (std::strcmp(v, "1") == 0) return true;
    report_refused(name, v, "0 or 1", "left off");
    return false;
}

std::uint64_t number(const char* name, std::uint64_t most, std::uint64_t fallback, const char* what,
                     const char* instead) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] == '\0') return fallback;
    const bool hex = v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    const char* digits = hex ? v + 2 : v;
    const char* end = digits + std::strlen(digits);
    // No sign, no space, no other character: digits only, all of them.
    std::uint64_t value = 0;
    const std::from_chars_result read = std::from_chars(digits, end, value, hex ? 16 : 10);
    if (read.ec == std::errc() && read.ptr == end && value <= most) return value;
    report_refused(name, v, what, instead);
    return fallback;
}

}  // namespace tarvelo::environment
