/*
 * Labels every byte of an application file and merges runs of equal labels into regions. Header
 * fields come first, then each section-table entry, then each section's bytes. Section bytes are
 * mapped through their content offsets to the items built from the linked image's methods and map
 * entries. Relocation records are marked last. Because later marks overwrite earlier ones, that
 * order decides which label a byte keeps. region_at searches the resulting ordered, gap-free
 * layout, and relocations_differ_only_in_code checks two files' relocation records against the
 * same items.
 */
#include "tools/imagelink/application_file_layout.h"

#include <algorithm>
#include <cstdio>

#include "tools/imagelink/application_builder.h"
#include "tools/imagelink/relocation_records.h"
#include "vm/model/image_format.h"

namespace tarvelo::imagelink {

// Any value that is not one of the listed enumerators falls through to "?".
const char* to_string(FileRegion::Kind kind) {
    switch (kind) {
        case FileRegion::Kind::Header: return "header";
        case FileRegion::Kind::SectionEntry: return "section entry";
        case FileRegion::Kind::Content: return "content";
        case FileRegion::Kind::MethodCode: return "method code";
        case FileRegion::Kind::CodePadding: return "code padding";
        case FileRegion::Kind::Relocations: return "relocations";
        case FileRegion::Kind::Outside: return "outside";
    }
    return "?";
}

namespace {

// Lowercase, unpadded hex, so 255 gives "0xff"; 16 bytes hold "0x", eight digits and the
// terminator.
std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// The label of one file byte; the default (Outside, empty name) marks bytes that nothing claimed.
struct Label {
    FileRegion::Kind kind = FileRegion::Kind::Outside;
    std::string name;
};

// One item of the content: [begin, end) in content offsets.
struct ContentItem {
    std::uint32_t begin = 0, end = 0;
    FileRegion::Kind kind = FileRegion::Kind::Content;
    std::string name;
};

// The order in which items claim a byte: a method's code first, then the
// other items, the narrowest first so that a byte takes the most precise
// name (a method's code before its record, an immutable before the region
// that holds it), and the padding after a method's code last, for the
// bytes no item claims.
int claim_rank(FileRegion::Kind kind) {
    // MethodCode ranks 0, CodePadding 2, every other kind 1.
    return kind == FileRegion::Kind::MethodCode ? 0 : kind == FileRegion::Kind::CodePadding ? 2 : 1;
}

// Each method yields its code, its record span [record, code) and, if code_end is unaligned,
// padding up to the next kMethodAlignment boundary. With an alignment of 4 and code_end 10,
// aligned is 12, giving padding [10, 12). The stable sort keeps insertion order among items of
// equal rank and width.
std::vector<ContentItem> content_items(const LinkedImage& map) {
    std::vector<ContentItem> items;
    for (const MethodSpan& m : map.methods) {
        items.push_back({m.code, m.code_end, FileRegion::Kind::MethodCode, "method " + m.name});
        items.push_back({m.record, m.code, FileRegion::Kind::Content, "method record " + m.name});
        const std::uint32_t aligned = (m.code_end + image::kMethodAlignment - 1) / image::kMethodAlignment * image::kMethodAlignment;
        if (aligned > m.code_end) items.push_back({m.code_end, aligned, FileRegion::Kind::CodePadding, "padding after method " + m.name});
    }
    for (const MapEntry& e : map.map) items.push_back({e.offset, e.offset + e.size, FileRegion::Kind::Content, e.kind + " " + e.name});
    std::stable_sort(items.begin(), items.end(), [](const ContentItem& a, const ContentItem& b) {
        if (claim_rank(a.kind) != claim_rank(b.kind)) return claim_rank(a.kind) < claim_rank(b.kind);
        // Width by unsigned subtraction, which relies on end >= begin for every item.
        return a.end - a.begin < b.end - b.begin;
    });
    return items;
}

// The item holding content offset `offset`, or null.
const ContentItem* item_at(const std::vector<ContentItem>& items, std::uint32_t offset) {
    // Linear scan returning the first match, so the sort order from content_items makes the lowest
    // rank, then the narrowest item, win.
    for (const ContentItem& item : items)
        if (offset >= item.begin && offset < item.end) return &item;
    return nullptr;
}

std::uint32_t word(const std::vector<std::uint8_t>& f, std::uint32_t at) {
    // Reads a little-endian word and needs at + 3 < f.size(). The top byte is cast so that
    // shifting a value of 128 or more by 24 does not overflow int.
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}

}  // namespace

// Returns regions in ascending byte order that cover the file with no gaps.
std::vector<FileRegion> application_file_layout(const std::vector<std::uint8_t>& file, const LinkedImage& map) {
    const auto size = static_cast<std::uint32_t>(file.size());
    std::vector<Label> label(size);
    auto mark = [&](std::uint32_t begin, std::uint32_t length, FileRegion::Kind kind, const std::string& name) {
        // Marks are clipped to the file, and testing i - begin avoids overflow in begin + length;
        // a later mark replaces any earlier label.
        for (std::uint32_t i = begin; i < size && i - begin < length; ++i) label[i] = {kind, name};
    };
    // A file shorter than the header is labelled whole as a truncated header, and no section or
    // relocation is read.
    if (size < app_file::kHeaderSize) {
        mark(0, size, FileRegion::Kind::Header, "truncated header");
    } else {
        static const struct {
            std::uint32_t at, size;
            const char* name;
        } kFields[] = {
            {app_file::kMagicAt, 4, "magic"},
            {app_file::kVersionAt, 4, "version"},
            {app_file::kCrcAt, 4, "CRC"},
            {app_file::kContentSizeAt, 4, "content size"},
            {app_file::kRamSizeAt, 4, "RAM size"},
            {app_file::kSectionTableAt, 4, "section table offset"},
            {app_file::kTypesStartAt, 4, "types start"},
            {app_file::kSectionCountAt, 4, "section count"},
            {app_file::kRelocationsAt, 4, "relocations offset"},
            {app_file::kRelocationsSizeAt, 4, "relocations size"},
            {app_file::kSignatureAt, app_file::kHeaderSize - app_file::kSignatureAt, "kernel signature"},
        };
        // The signature field runs from kSignatureAt to the end of the header.
        for (const auto& f : kFields) mark(f.at, f.size, FileRegion::Kind::Header, f.name);

        const std::vector<ContentItem> items = content_items(map);
        // The section count comes from the file itself, not from the map.
        const std::uint32_t sections = word(file, app_file::kSectionCountAt);
        static const char* const kEntryWords[] = {"file offset", "content offset", "size"};
        for (std::uint32_t s = 0; s < sections; ++s) {
            // Computed in 64 bits so a huge count cannot wrap, and the loop stops at the first
            // entry that does not fit in the file.
            const std::uint64_t entry = app_file::kHeaderSize + std::uint64_t{app_file::kSectionEntrySize} * s;
            if (entry + app_file::kSectionEntrySize > size) break;
            const auto e = static_cast<std::uint32_t>(entry);
            for (std::uint32_t w = 0; w < 3; ++w)
                mark(e + 4 * w, 4, FileRegion::Kind::SectionEntry, "section " + std::to_string(s) + " " + kEntryWords[w]);
            const std::uint32_t at = word(file, e), content = word(file, e + 4), length = word(file, e + 8);
            // Copies at most up to the file's end; at + i is compared in 64 bits for the same
            // reason.
            for (std::uint32_t i = 0; i < length && std::uint64_t{at} + i < size; ++i) {
                const std::uint32_t offset = content + i;
                const ContentItem* item = item_at(items, offset);
                // A byte matching no item is named with its section and content offset.
                label[at + i] = item != nullptr ? Label{item->kind, item->name}
                                                : Label{FileRegion::Kind::Content, "section " + std::to_string(s) + " content " +
                                                                                       hex(offset) + " (no item)"};
            }
        }

        // The relocation records, each named with the word it relocates: a
        // changed record may change only a constant of some method's code.
        const std::vector<RelocationRecord> records = read_relocation_records(file);
        // Marked after the sections, so record bytes replace any section label on the same bytes.
        for (std::size_t n = 0; n < records.size(); ++n) {
            const RelocationRecord& r = records[n];
            std::string of;
            if (const ContentItem* item = item_at(items, r.target))
                of = ": " + std::string(item->kind == FileRegion::Kind::MethodCode ? "code of " : "") + item->name;
            mark(r.begin, r.end - r.begin, FileRegion::Kind::Relocations,
                 "relocation record " + std::to_string(n) + " (word at content " + hex(r.target) + of + ")");
        }
    }

    std::vector<FileRegion> out;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (!out.empty() && out.back().kind == label[i].kind && out.back().name == label[i].name && out.back().end == i) {
            out.back().end = i + 1;
            continue;
        }
        FileRegion r{label[i].kind, i, i + 1, label[i].name};
        // Every Outside byte gets the same fixed name, so adjacent unclaimed bytes merge into one
        // region.
        if (r.kind == FileRegion::Kind::Outside) r.name = "no section, header field or relocation record";
        out.push_back(std::move(r));
    }
    return out;
}

// upper_bound finds the first region ending after at. A position past the last region gets a
// one-byte Outside placeholder.
FileRegion region_at(const std::vector<FileRegion>& layout, std::uint32_t at) {
    auto it = std::upper_bound(layout.begin(), layout.end(), at, [](std::uint32_t a, const FileRegion& r) { return a < r.end; });
    if (it != layout.end() && at >= it->begin) return *it;
    return {FileRegion::Kind::Outside, at, at + 1, "past the file's end"};
}

// Returns false if the record counts differ. Otherwise, each pair of records that differs must
// have both its old and new target words wholly inside method code; identical pairs pass wherever
// they point.
bool relocations_differ_only_in_code(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& changed,
                                     const LinkedImage& map) {
    const std::vector<RelocationRecord> before = read_relocation_records(file), after = read_relocation_records(changed);
    if (before.size() != after.size()) return false;
    const std::vector<ContentItem> items = content_items(map);
    // The whole word lies in one method's code.
    auto in_code = [&](std::uint32_t target) {
        const ContentItem* item = item_at(items, target);
        // The whole 4-byte word must fit: with code [100, 110), target 107 leaves 3 bytes and
        // fails.
        return item != nullptr && item->kind == FileRegion::Kind::MethodCode && item->end - target >= 4;
    };
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!(before[i] == after[i]) && !(in_code(before[i].target) && in_code(after[i].target))) return false;
    return true;
}

}  // namespace tarvelo::imagelink
