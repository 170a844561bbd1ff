#include "platform/environment_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace tarvelo::environment {

namespace {

// Whole digits of `text` in `base` (10 or 16) into `*value`, at most
// `most`; false for no digit, another character or a larger number.
bool parse_digits(const char* text, unsigned base, std::uint64_t most, std::uint64_t* value) {
    if (*text == '\0') return false;
    std::uint64_t v = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        unsigned digit;
        if (*c >= '0' && *c <= '9') digit = static_cast<unsigned>(*c - '0');
        else if (base == 16 && *c >= 'a' && *c <= 'f') digit = static_cast<unsigned>(*c - 'a' + 10);
        else if (base == 16 && *c >= 'A' && *c <= 'F') digit = static_cast<unsigned>(*c - 'A' + 10);
        else return false;
        if (digit > most || v > (most - digit) / base) return false;
        v = v * base + digit;
    }
    *value = v;
    return true;
}

}  // namespace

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
    std::uint64_t value;
    if (parse_digits(hex ? v + 2 : v, hex ? 16 : 10, most, &value)) return value;
    report_refused(name, v, what, instead);
    return fallback;
}

}  // namespace tarvelo::environment
