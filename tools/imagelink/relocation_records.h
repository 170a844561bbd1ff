// The relocation records that end an application file, as its loader
// reads them: each a kind byte, two base-128 numbers (least significant
// group first: the distance of the word it relocates from the previous
// record's, then its value) and, with bit 3 of the kind, four bytes of
// fixed bits. The linker writes them; the tools that explain or change a
// file read them back.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvelo::imagelink {

struct RelocationRecord {
    // Bits 6-7 of the kind: the base of the value. Bits 0-2: the
    // operation. Bit 3: four bytes of fixed bits follow the value.
    static constexpr std::uint32_t kKernelBase = 0;   // an index of the kernel addresses table
    static constexpr std::uint32_t kContentBase = 1;  // a content offset
    static constexpr std::uint32_t kRamBase = 2;      // an offset of the RAM area
    static constexpr std::uint8_t kAdd = 1;           // adds the value to the word
    static constexpr std::uint8_t kSetBits = 3;       // sets a bit-field (an object's header word)
    static constexpr std::uint8_t kHasFixed = 0x08;

    std::uint8_t kind = 0;
    std::uint32_t target = 0;  // content offset of the word it relocates
    std::uint32_t value = 0;
    std::uint32_t fixed = 0;   // with kHasFixed only
    // Where its bytes lie in the file it was read from: [begin, end).
    std::uint32_t begin = 0, end = 0;

    std::uint32_t base() const { return kind >> 6; }
    std::uint32_t operation() const { return kind & 0x07u; }
    // The same change of the same word, wherever its bytes lie.
    bool operator==(const RelocationRecord& o) const {
        return kind == o.kind && target == o.target && value == o.value && fixed == o.fixed;
    }
};

// The records of `file`, from its header's offset and size of them, cut at
// the file's end. `whole`, when given, says whether every record is whole:
// none cut short and no number longer than the loader reads (five groups).
std::vector<RelocationRecord> read_relocation_records(const std::vector<std::uint8_t>& file, bool* whole = nullptr);

// Appends `records` (in target order) in the file's form.
void write_relocation_records(std::vector<std::uint8_t>& out, const std::vector<RelocationRecord>& records);

}  // namespace tarvelo::imagelink
