// An application file opened for changing the words of its records as the
// virtual machine will read them once the file is installed: a word of the
// content by its content offset (the offsets of the linker's map), and the
// relocation record that turns a word into an address at install time.
// A word the loader relocates holds 0 (or an addend) in the file: the
// address it gets is its relocation record's value plus the word, from the
// record's base (the kernel addresses table, the content or the RAM area).
// So an address word is changed through its record (another target of the
// same base, or no record at all, the word then holding its value as it
// is), a plain word or byte in place. bytes() writes the relocation
// records and the CRC again.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/imagelink/relocation_records.h"

namespace tarvelo::fuzz {

using imagelink::RelocationRecord;

class ApplicationFileRecords {
public:
    // Throws std::runtime_error when the file's header, sections or
    // relocation records are malformed.
    explicit ApplicationFileRecords(std::vector<std::uint8_t> file);

    // The file offset of content bytes [at, at + size) (throws when no
    // section holds them).
    std::uint32_t file_offset(std::uint32_t at, std::uint32_t size = 1) const;

    std::uint32_t u32(std::uint32_t at) const;
    std::uint16_t u16(std::uint32_t at) const;
    std::uint8_t u8(std::uint32_t at) const;
    void set_u32(std::uint32_t at, std::uint32_t v);
    void set_u16(std::uint32_t at, std::uint16_t v);
    void set_u8(std::uint32_t at, std::uint8_t v);

    // The relocation record of the word at content offset `at`, or null.
    RelocationRecord* relocation(std::uint32_t at);
    const RelocationRecord* relocation(std::uint32_t at) const;
    // The content offset the word at `at` names once installed: it must
    // be relocated against the content (throws otherwise).
    std::uint32_t content_target(std::uint32_t at) const;
    // The word at `at` installed as its file bytes say: its relocation
    // record dropped and the word set to `value`.
    void set_absolute(std::uint32_t at, std::uint32_t value);
    // The word at `at` made to name content offset `target` once
    // installed: its relocation record (one added for a word that had
    // none) based on the content, the word an addend to it (throws for a
    // record that sets a bit-field).
    void set_content_address(std::uint32_t at, std::uint32_t target);

    // The file: its relocation records written again (their length and the
    // file's may change), then its CRC.
    std::vector<std::uint8_t> bytes() const;

private:
    std::vector<std::uint8_t> file_;             // up to the relocation records
    std::vector<RelocationRecord> relocations_;  // in file order
    struct Section {
        std::uint32_t file, content, size;
    };
    std::vector<Section> sections_;
};

}  // namespace tarvelo::fuzz
