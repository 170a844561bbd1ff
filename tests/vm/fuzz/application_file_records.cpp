/*
 * Opens an application file for editing by content offset: the constructor checks the header,
 * section entries and trailing relocation records, keeps the sections as a map from content offset
 * to file offset, and parses the records into a list. Each word and byte accessor goes through
 * file_offset. The address-word edits change the parsed records instead of the bytes. bytes()
 * rebuilds the file by appending the records to the kept prefix, patching the records' size field
 * and writing the CRC.
 */
#include "tests/vm/fuzz/application_file_records.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/vm/fuzz/application_file_crc.h"
#include "tools/imagelink/application_builder.h"

namespace tarvelo::fuzz {

namespace file = imagelink::app_file;

namespace {

std::uint32_t get32(const std::vector<std::uint8_t>& d, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

[[noreturn]] void malformed(const std::string& why) { throw std::runtime_error("application file: " + why); }

}  // namespace

ApplicationFileRecords::ApplicationFileRecords(std::vector<std::uint8_t> bytes) : file_(std::move(bytes)) {
    if (file_.size() < file::kHeaderSize || get32(file_, file::kMagicAt) != file::kMagic) malformed("no header");
    const std::uint32_t count = get32(file_, file::kSectionCountAt);
    // The count must be between 1 and kMaxSections, and every entry must fit inside the file
    // before any entry is read.
    if (count < 1 || count > kMaxSections || file::kHeaderSize + file::kSectionEntrySize * count > file_.size())
        malformed("no section entries");
    for (std::uint32_t s = 0; s < count; ++s) {
        const std::size_t e = file::kHeaderSize + file::kSectionEntrySize * s;
        const Section section{get32(file_, e), get32(file_, e + 4), get32(file_, e + 8)};
        // Adding in 64 bits stops a file offset near 2^32 plus a size from wrapping to a small sum
        // that would pass the check.
        if (std::uint64_t{section.file} + section.size > file_.size()) malformed("a section past the file's end");
        sections_.push_back(section);
    }
    const std::size_t at = get32(file_, file::kRelocationsAt), end = at + get32(file_, file::kRelocationsSizeAt);
    // The records must run exactly to the last byte. For example, with a file of 100 bytes and
    // records at 80, the size field must be 20.
    if (end != file_.size() || at > end) malformed("the relocation records do not end the file");
    bool whole = false;
    relocations_ = imagelink::read_relocation_records(file_, &whole);
    if (!whole) malformed("a relocation record is cut short");
    // Only the bytes before the records are kept. bytes() appends the current records after them,
    // so the records' length is the difference between the two sizes.
    file_.resize(at);
}

std::uint32_t ApplicationFileRecords::file_offset(std::uint32_t at, std::uint32_t size) const {
    // The first section whose content range holds all of [at, at + size) wins. A value that
    // straddles two sections matches neither.
    for (const Section& s : sections_)
        if (at >= s.content && std::uint64_t{at} + size <= std::uint64_t{s.content} + s.size)
            return s.file + at - s.content;
    malformed("no section holds content offset " + std::to_string(at));
}

std::uint32_t ApplicationFileRecords::u32(std::uint32_t at) const { return get32(file_, file_offset(at, 4)); }
std::uint16_t ApplicationFileRecords::u16(std::uint32_t at) const {
    const std::uint32_t f = file_offset(at, 2);
    // Assembled low byte first.
    return static_cast<std::uint16_t>(file_[f] | file_[f + 1] << 8);
}
std::uint8_t ApplicationFileRecords::u8(std::uint32_t at) const { return file_[file_offset(at)]; }
void ApplicationFileRecords::set_u32(std::uint32_t at, std::uint32_t v) {
    std::memcpy(&file_[file_offset(at, 4)], &v, 4);
}
void ApplicationFileRecords::set_u16(std::uint32_t at, std::uint16_t v) {
    std::memcpy(&file_[file_offset(at, 2)], &v, 2);
}
void ApplicationFileRecords::set_u8(std::uint32_t at, std::uint8_t v) { file_[file_offset(at)] = v; }

RelocationRecord* ApplicationFileRecords::relocation(std::uint32_t at) {
    for (RelocationRecord& r : relocations_)
        if (r.target == at) return &r;
    return nullptr;
}
const RelocationRecord* ApplicationFileRecords::relocation(std::uint32_t at) const {
    // The non-const search changes nothing, so casting away const here is harmless.
    return const_cast<ApplicationFileRecords*>(this)->relocation(at);
}

std::uint32_t ApplicationFileRecords::content_target(std::uint32_t at) const {
    const RelocationRecord* r = relocation(at);
    if (r == nullptr || r->base() != RelocationRecord::kContentBase || r->operation() != RelocationRecord::kAdd)
        malformed("the word at content offset " + std::to_string(at) + " is no address of the content");
    // The installed address is the record's value plus the word's addend.
    return r->value + u32(at);
}

void ApplicationFileRecords::set_absolute(std::uint32_t at, std::uint32_t value) {
    // Only the first record with this target is dropped, and then the word is written as a plain
    // value.
    for (auto r = relocations_.begin(); r != relocations_.end(); ++r)
        if (r->target == at) {
            relocations_.erase(r);
            break;
        }
    set_u32(at, value);
}

void ApplicationFileRecords::set_content_address(std::uint32_t at, std::uint32_t target) {
    constexpr auto kContentAdd =
        static_cast<std::uint8_t>(RelocationRecord::kContentBase << 6 | RelocationRecord::kAdd);
    RelocationRecord* r = relocation(at);
    if (r == nullptr) {
        // In target order, as the file lists them.
        auto next = relocations_.begin();
        while (next != relocations_.end() && next->target < at) ++next;
        RelocationRecord added;
        added.kind = kContentAdd;
        added.target = at;
        r = &*relocations_.insert(next, added);
    }
    if (r->operation() != RelocationRecord::kAdd)
        malformed("the word at content offset " + std::to_string(at) + " is an object's header, not an address");
    // The top two bits of kind hold the base, which becomes the content base. The low six bits
    // stay as they were.
    r->kind = static_cast<std::uint8_t>((r->kind & 0x3Fu) | (kContentAdd & 0xC0u));
    // Chosen so that value + word == target: a word holding 8 with target 0x100 gets value 0xF8.
    r->value = target - u32(at);
}

std::vector<std::uint8_t> ApplicationFileRecords::bytes() const {
    std::vector<std::uint8_t> out = file_;
    imagelink::write_relocation_records(out, relocations_);
    // Patched after the records are appended, since their encoded length is only known then.
    const auto size = static_cast<std::uint32_t>(out.size() - file_.size());
    std::memcpy(&out[file::kRelocationsSizeAt], &size, 4);
    write_crc(out.data(), out.size());
    return out;
}

}  // namespace tarvelo::fuzz
