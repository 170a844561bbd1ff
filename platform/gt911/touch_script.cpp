/*
 * Turns a touch script's text into a list of timed samples, one line at a time, and stops at the
 * first malformed line with an error that names it. For each line, the comment is cut off and the
 * time is read. The time is checked (non-negative, within the 32-bit tick count, never going
 * back), converted to 5 ms ticks, and then the word and its coordinates are read. coordinate reads
 * one panel coordinate and reports whether it is usable, missing or off the panel. The sample list
 * is cleared first, so after a failure it holds the samples of the lines before the bad one.
 */
#include "platform/gt911/touch_script.h"

#include <climits>
#include <sstream>

#include "platform/fbdev/frame_buffers.h"

namespace tarvelo::gt911 {

namespace {

// A sample's time is divided by this, so 102 ms becomes tick 20 and the remainder is dropped.
constexpr std::uint32_t kMsPerTick = 5;
// The latest time a script can name: the tick count is a 32-bit word.
constexpr long long kLastMs = 0xFFFFFFFFll * kMsPerTick;

// Missing covers both an absent value and one that is not a number; the caller gives off-panel
// points their own message.
enum class Coordinate { Ok, Missing, OffPanel };

// A coordinate on the panel: below `size`. The event word keeps 12 bits of
// each, so a coordinate off the panel would land somewhere on it.
Coordinate coordinate(std::istringstream& in, std::uint32_t size, std::int32_t* v) {
    // Read as a wide signed integer so that a negative value such as -3 reaches the range check
    // instead of wrapping.
    long long value = -1;
    if (!(in >> value)) return Coordinate::Missing;
    // With a width of 720, x = 719 is accepted and x = 720 is off the panel.
    if (value < 0 || value >= size) return Coordinate::OffPanel;
    *v = static_cast<std::int32_t>(value);
    return Coordinate::Ok;
}

}  // namespace

bool parse_touch_script(const std::string& text, std::vector<Sample>* samples, std::string* error) {
    samples->clear();
    std::istringstream lines(text);
    std::string line;
    std::uint32_t number = 0;
    std::uint64_t last_ms = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Everything from '#' on is dropped, so a line holding only a comment becomes blank and is
        // skipped below.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        long long ms = 0;
        // A number too large for the integer fails the read, which then
        // holds the integer's largest value (the smallest for a negative
        // one).
        const bool read = static_cast<bool>(in >> ms);
        // A failed read that left neither extreme means no number stood there; an extreme means a
        // number that overflowed, which the checks below report.
        if (!read && ms != LLONG_MAX && ms != LLONG_MIN) {
            // Only spaces, tabs or a carriage return left means a blank line; any other text where
            // the time belongs is an error.
            if (in.eof() && line.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank line
            *error = "line " + std::to_string(number) + ": a time in milliseconds is expected";
            return false;
        }
        if (ms < 0) {
            *error = "line " + std::to_string(number) + ": times must be non-negative";
            return false;
        }
        // An overflowed read, which holds LLONG_MAX, is reported as too large as well; the message
        // quotes the digits as written, since ms no longer holds them.
        if (!read || ms > kLastMs) {
            const std::size_t digits = line.find_first_of("0123456789");
            const std::string written = line.substr(digits, line.find_first_not_of("0123456789", digits) - digits);
            *error = "line " + std::to_string(number) + ": the time " + written + " ms is too large (at most " +
                     std::to_string(kLastMs) + " ms)";
            return false;
        }
        // Equal times pass, so two samples may share a millisecond.
        if (static_cast<std::uint64_t>(ms) < last_ms) {
            *error = "line " + std::to_string(number) + ": times must be in order (" + std::to_string(ms) +
                     " ms comes after " + std::to_string(last_ms) + " ms)";
            return false;
        }
        last_ms = static_cast<std::uint64_t>(ms);
        // Since ms is at most kLastMs, the tick fits 32 bits: 21474836475 / 5 = 4294967295. The
        // point stays (0, 0) unless the word is press or move.
        Sample s{static_cast<std::uint32_t>(ms / kMsPerTick), SampleKind::Release, 0, 0};
        in >> word;
        bool ok = true;
        if (word == "press" || word == "move") {
            s.kind = word == "press" ? SampleKind::Press : SampleKind::Move;
            Coordinate c = coordinate(in, fbdev::kPanelWidth, &s.x);
            // y is read only when x was usable, so the first bad coordinate decides the outcome.
            if (c == Coordinate::Ok) c = coordinate(in, fbdev::kPanelHeight, &s.y);
            if (c == Coordinate::OffPanel) {
                *error = "line " + std::to_string(number) + ": the point is off the " +
                         std::to_string(fbdev::kPanelWidth) + " x " + std::to_string(fbdev::kPanelHeight) + " panel";
                return false;
            }
            // A missing coordinate falls through to the generic format error below.
            ok = c == Coordinate::Ok;
        } else if (word == "release") {
            s.kind = SampleKind::Release;
        } else if (word == "error") {
            s.kind = SampleKind::Error;
        } else {
            ok = false;
        }
        std::string rest;
        // Any text left after the expected words, such as a third coordinate, makes the line
        // malformed.
        if (!ok || (in >> rest)) {
            *error = "line " + std::to_string(number) + ": expected 'press x y', 'move x y', 'release' or 'error'";
            return false;
        }
        samples->push_back(s);
    }
    return true;
}

}  // namespace tarvelo::gt911
