// The firmware's settings from the environment (the TARVELO_* variables),
// read the same way by every part that has one: a value a setting cannot
// take is reported on standard error as "NAME=VALUE: expected WHAT; WHAT
// INSTEAD", once however often the setting is read, and the firmware runs
// on with the setting's default.
#pragma once

#include <cstdint>

namespace tarvelo::environment {

// Reports that the variable `name` holds `value`, which it cannot take:
// what it takes (`expected`) and what the firmware does instead
// (`instead`). Said once for each name and value.
void report_refused(const char* name, const char* value, const char* expected, const char* instead);

// A switch: unset, empty or "0" is off, "1" on; any other value is
// reported and leaves it off.
bool switch_on(const char* name);

// A whole number from 0 to `most`, in decimal or in hexadecimal after 0x:
// unset or empty gives `fallback`; any other value (a sign, a unit, more
// than `most`) is reported, saying it expected `what` and that the firmware
// does `instead`, and gives `fallback`.
std::uint64_t number(const char* name, std::uint64_t most, std::uint64_t fallback, const char* what,
                     const char* instead);

}  // namespace tarvelo::environment
