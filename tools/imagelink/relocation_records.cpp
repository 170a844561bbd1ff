/*
 * Reads and writes the relocation records of an application file. read_relocation_records walks
 * the byte range the header gives, clamped to the file's end. For each record it decodes the kind
 * byte, two base-128 numbers and, when the kind asks for them, four fixed bytes. It turns each
 * target distance back into an absolute target and notes where the record's bytes lie.
 * write_relocation_records does the reverse, writing target distances through write_number.
 */
#include "tools/imagelink/relocation_records.h"

#include <algorithm>

#include "tools/imagelink/application_builder.h"

namespace tarvelo::imagelink {

namespace {

// Little-endian 32-bit read; at + 3 must lie inside f, since vector indexing here checks nothing.
std::uint32_t word(const std::vector<std::uint8_t>& f, std::uint32_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}

// Base-128 form, lowest seven bits first, with the top bit set on every byte but the last: 300
// gives 0xAC 0x02, and 0 gives the single byte 0x00.
void write_number(std::vector<std::uint8_t>& out, std::uint32_t v) {
    do {
        std::uint8_t b = v & 0x7Fu;
        v >>= 7;
        if (v != 0) b |= 0x80u;
        out.push_back(b);
    } while (v != 0);
}

}  // namespace

std::vector<RelocationRecord> read_relocation_records(const std::vector<std::uint8_t>& file, bool* whole) {
    std::vector<RelocationRecord> records;
    bool all_whole = true;
    const auto size = static_cast<std::uint32_t>(file.size());
    if (size >= app_file::kHeaderSize) {
        const std::uint32_t relocations = word(file, app_file::kRelocationsAt);
        // The end is summed in 64 bits so a large offset plus size cannot wrap, then clamped to
        // the file size; an offset at or past the end gives no records.
        const std::uint64_t relocations_end =
            std::min<std::uint64_t>(std::uint64_t{relocations} + word(file, app_file::kRelocationsSizeAt), size);
        std::uint64_t at = relocations;
        // Running target: each record's first number is its distance from the previous record's
        // target.
        std::uint32_t target = 0;
        while (at < relocations_end) {
            RelocationRecord r;
            r.begin = static_cast<std::uint32_t>(at);
            r.kind = file[at++];
            std::uint32_t numbers[2] = {};
            for (std::uint32_t& v : numbers) {
                bool ended = false;
                for (int shift = 0; at < relocations_end; shift += 7) {
                    const std::uint8_t b = file[at++];
                    // A sixth group (shift 35) is past the five the loader reads, so the record is
                    // not whole.
                    if (shift > 28) all_whole = false;
                    // At shift 28 only the low four bits of the group fit in 32 bits, and any
                    // later group adds nothing.
                    if (shift < 32) v |= static_cast<std::uint32_t>(b & 0x7Fu) << shift;
                    if ((b & 0x80u) == 0) {
                        ended = true;
                        break;
                    }
                }
                // A number that reaches the end of the range before a byte without the 0x80 bit is
                // cut short.
                all_whole = all_whole && ended;
            }
            if ((r.kind & RelocationRecord::kHasFixed) != 0) {
                int i = 0;
                for (; i < 4 && at < relocations_end; ++i) r.fixed |= static_cast<std::uint32_t>(file[at++]) << (8 * i);
                // With fewer than four fixed bytes left the record is cut, and fixed keeps only
                // what was read.
                all_whole = all_whole && i == 4;
            }
            target += numbers[0];
            r.target = target;
            r.value = numbers[1];
            r.end = static_cast<std::uint32_t>(at);
            records.push_back(r);
        }
    }
    if (whole != nullptr) *whole = all_whole;
    return records;
}

void write_relocation_records(std::vector<std::uint8_t>& out, const std::vector<RelocationRecord>& records) {
    std::uint32_t previous = 0;
    for (const RelocationRecord& r : records) {
        out.push_back(r.kind);
        // The distance is an unsigned difference, so records must come in rising target order:
        // targets 10 then 25 write 10 and 15.
        write_number(out, r.target - previous);
        write_number(out, r.value);
        if ((r.kind & RelocationRecord::kHasFixed) != 0)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(r.fixed >> (8 * i)));
        previous = r.target;
    }
}

}  // namespace tarvelo::imagelink
