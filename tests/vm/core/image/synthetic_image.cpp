/*
 * Builds hand-made VM images inside fixed static arenas. Each SyntheticImage zeroes its arena and
 * splits it into fixed regions, each with its own bump cursor that take advances. Record builders
 * put raw names in the names region and fixed-size records that point at them. Type-header
 * builders share writeCommon, then add their own fields. tables(), kernelImage() and
 * SyntheticFeatureRecord::describe read the current cursors, so they cover only what was taken
 * before the call. DirectoryEnvironment points the memory environment's feature lookups at static
 * slots that a test fills in.
 */
#include "tests/vm/core/image/synthetic_image.h"

#include <cstring>
#include <stdexcept>

#include "vm/model/string_record.h"
#include "vm/model/type_record.h"
#include "vm/memory/feature_loader.h"
#include "vm/memory/installed_feature_table.h"
#include "vm/memory/memory_environment.h"
#include "vm/model/object_header.h"

namespace tarvelo::test {

namespace {

// 0xA500 is 42240 bytes; with kCode at 0xA100, 0x400 (1024) bytes are left for code.
constexpr std::uint32_t kArenaBytes = 0xA500;
// The 16-byte alignment matters because take aligns offsets, not addresses; only an aligned base
// makes a 16-aligned offset a 16-aligned address.
alignas(16) std::uint8_t gArenas[SyntheticImage::kArenas][kArenaBytes];

// Regions of an arena (offsets).
constexpr std::uint32_t kConcrete = 0x0000, kConcreteEnd = 0x4000;
// The abstract region follows the concrete one directly, so tables() can report one type range
// from the arena start up to the abstract cursor.
constexpr std::uint32_t kAbstract = 0x4000, kAbstractEnd = 0x4800;
// Holds hierarchy lists, super-interface tables, interface tables and their method tables.
constexpr std::uint32_t kDispatch = 0x4800, kDispatchEnd = 0x6800;
constexpr std::uint32_t kPackages = 0x6800, kPackagesEnd = 0x7000;
constexpr std::uint32_t kClassNames = 0x7000, kClassNamesEnd = 0x8000;
constexpr std::uint32_t kResources = 0x8000, kResourcesEnd = 0x8800;
constexpr std::uint32_t kNames = 0x8800, kNamesEnd = 0xA000;
// Keys array header at +0, values array header at +12, the one object at +24, end at +32.
constexpr std::uint32_t kImmutables = 0xA000;
constexpr std::uint32_t kImmutableObject = kImmutables + 24;
constexpr std::uint32_t kImmutablesEnd = kImmutables + 32;
constexpr std::uint32_t kCode = 0xA100, kCodeEnd = kArenaBytes;

// memcpy allows any alignment and stores the value in host byte order.
void put32(word_t a, std::uint32_t v) { std::memcpy(to_ptr(a), &v, 4); }
void put16(word_t a, std::uint16_t v) { std::memcpy(to_ptr(a), &v, 2); }

}  // namespace

// Five rows of 64 bytes; kernelImage uses only a prefix of each row.
std::uint8_t gStaticsBytes[5][64];
word_t DirectoryEnvironment::installed[4];
word_t DirectoryEnvironment::current;

// The lambdas capture nothing and read the statics on every call, so slots changed after install
// take effect at once.
void DirectoryEnvironment::install() {
    MemoryEnvironment env = memoryEnvironment();
    // Any index outside 0..3 yields 0, for example featureRecord(4) returns 0, the same as an
    // empty slot.
    env.featureRecord = [](int i) -> word_t { return i >= 0 && i < 4 ? installed[i] : 0; };
    env.currentOwnerFeature = [] { return current; };
    setMemoryEnvironment(env);
}

void DirectoryEnvironment::reset() {
    for (word_t& w : installed) w = 0;
    current = 0;
    resetMemoryEnvironment();
    clearInstalledFeatureTable();
}

// arena must lie in 0..kArenas-1; two live images on one arena overwrite each other, because each
// constructor zeroes its whole arena.
SyntheticImage::SyntheticImage(int arena) : base_(to_word(gArenas[arena])) {
    std::memset(gArenas[arena], 0, kArenaBytes);
    concrete_ = kConcrete;
    abstract_ = kAbstract;
    dispatch_ = kDispatch;
    packages_ = kPackages;
    classNames_ = kClassNames;
    resources_ = kResources;
    names_ = kNames;
    code_ = kCode;
    // The primitive-code records lead the class names: long down to boolean.
    for (std::uint32_t code = 11; code >= 4; --code) {
        const char byte = static_cast<char>(code);
        classRecord(std::string_view(&byte, 1), 0, code);
    }
    // java.lang.Object and java.lang.Class come first; every type header
    // is an object of the latter.
    kernelBase_ = base_;
    // Object takes the first 16-aligned slot at offset 0, so Class will be at offset
    // kClassSlotSize. This must be set before the classType calls below, because writeCommon reads
    // it even for Object's and Class's own headers.
    kernelClass_ = base_ + image::kClassSlotSize;
    java_ = package("java");
    lang_ = package("lang", java_);
    // Object has no ancestors: depth 0 and a zero hierarchy word.
    object_ = classType(classRecord("Object", lang_), 0x50, {});
    klass_ = classType(classRecord("Class", lang_), 0x40, {object_});
    // Immutables: an empty String[] of keys, an empty Object[] of values,
    // one object.
    put32(base_ + kImmutables, memory::kImmortalTopBits);
    // Only the header words are written; the rest of the immutables block stays zero from the
    // memset.
    put32(base_ + kImmutables + 12, memory::kImmortalTopBits);
    put32(base_ + kImmutableObject, memory::immortal_header(0));
    immutable_ = base_ + kImmutableObject;
}

// The kernel must already be built. Packages, Object and Class come from it and are not recreated
// here, so this arena holds only the primitive records, immutables and whatever the caller adds.
SyntheticImage::SyntheticImage(int arena, const SyntheticImage& kernel, word_t ownerRecord)
    : base_(to_word(gArenas[arena])) {
    std::memset(gArenas[arena], 0, kArenaBytes);
    concrete_ = kConcrete;
    abstract_ = kAbstract;
    dispatch_ = kDispatch;
    packages_ = kPackages;
    classNames_ = kClassNames;
    resources_ = kResources;
    names_ = kNames;
    code_ = kCode;
    // The same primitive records as the kernel, so primitiveRecord works on feature images too.
    for (std::uint32_t code = 11; code >= 4; --code) {
        const char byte = static_cast<char>(code);
        classRecord(std::string_view(&byte, 1), 0, code);
    }
    // Set before any header is written, so every header here stores this owner at +4.
    ownerWord_ = ownerRecord;
    java_ = kernel.java_;
    lang_ = kernel.lang_;
    kernelBase_ = kernel.base_;
    // The header word is computed from the kernel's Class offset inside the kernel arena, so
    // feature headers are objects of the kernel's Class.
    kernelClass_ = kernel.klass_;
    object_ = kernel.object_;
    klass_ = kernel.klass_;
    put32(base_ + kImmutables, memory::kImmortalTopBits);
    put32(base_ + kImmutables + 12, memory::kImmortalTopBits);
    put32(base_ + kImmutableObject, memory::immortal_header(0));
    immutable_ = base_ + kImmutableObject;
}

word_t SyntheticImage::take(std::uint32_t& cursor, std::uint32_t limit, std::uint32_t bytes,
                            std::uint32_t align) {
    // align must be a power of two; for example, cursor 0x4806 with align 4 becomes 0x4808.
    cursor = (cursor + align - 1) & ~(align - 1);
    // The cursor has already been rounded up when this throws.
    if (cursor + bytes > limit) throw std::length_error("synthetic image region full");
    word_t a = base_ + cursor;
    cursor += bytes;
    return a;
}

// Names have no terminator, because records store the length. An empty text takes no bytes and
// returns the current cursor, so it can share an address with the next name.
word_t SyntheticImage::name(std::string_view text) {
    word_t a = take(names_, kNamesEnd, static_cast<std::uint32_t>(text.size()), 1);
    std::memcpy(to_ptr(a), text.data(), text.size());
    return a;
}

word_t SyntheticImage::package(std::string_view text, word_t parent) {
    word_t n = name(text);
    // Package record: name address, length, parent package (0 for a root such as java).
    word_t p = take(packages_, kPackagesEnd, image::kPackageRecordSize, 4);
    put32(p, n);
    put32(p + 4, static_cast<std::uint32_t>(text.size()));
    put32(p + 8, parent);
    return p;
}

word_t SyntheticImage::classRecord(std::string_view text, word_t pkg, word_t type) {
    word_t n = name(text);
    // Class-name record: name address, length, package, and the type word at +12, which
    // writeCommon may fill in later.
    word_t r = take(classNames_, kClassNamesEnd, image::kClassNameRecordSize, 4);
    put32(r, n);
    put32(r + 4, static_cast<std::uint32_t>(text.size()));
    put32(r + 8, pkg);
    put32(r + 12, type);
    return r;
}

word_t SyntheticImage::arrayRecord(std::uint32_t dimensions, word_t elementRecord, word_t type) {
    // Same 16-byte layout as a class-name record, with the dimension count in the length word and
    // the element record in the package word.
    word_t n = name("[");
    word_t r = take(classNames_, kClassNamesEnd, image::kClassNameRecordSize, 4);
    put32(r, n);
    put32(r + 4, dimensions);
    put32(r + 8, elementRecord);
    put32(r + 12, type);
    return r;
}

word_t SyntheticImage::primitiveRecord(std::uint32_t code) const {
    // Code 11 gives the first record; code 4 gives the record seven slots in. Only codes 4..11 are
    // written by the constructors.
    return base_ + kClassNames + (11 - code) * image::kClassNameRecordSize;
}

void SyntheticImage::setRecordType(word_t record, word_t type) { put32(record + 12, type); }

word_t SyntheticImage::resource(std::string_view text, word_t pkg, std::string_view data, word_t owner) {
    word_t n = name(text);
    word_t d = name(data);
    word_t r = take(resources_, kResourcesEnd, image::kResourceRecordSize, 4);
    put32(r, n);
    put32(r + 4, static_cast<std::uint32_t>(text.size()));
    put32(r + 8, pkg);
    put32(r + 12, static_cast<std::uint32_t>(data.size()));
    put32(r + 16, d);
    put32(r + 20, owner);
    return r;
}

word_t SyntheticImage::typeHeaderWord() const {
    // Kernel and feature images both get the same word: an immortal header whose value is the
    // offset of the kernel's Class inside the kernel arena.
    return memory::immortal_header(kernelClass_ - kernelBase_);
}

void SyntheticImage::writeCommon(word_t t, word_t record, std::uint8_t flags, std::uint8_t depth) {
    put32(t, typeHeaderWord());
    put32(t + 4, ownerWord_);
    put32(t + 8, record);
    pokeByte(t + image::kTypeFlagsOffset, flags);
    pokeByte(t + image::kTypeDepthOffset, depth);
    // The type word is filled only when it is still zero, so an explicit type, or an earlier
    // header over the same record, is kept; record 0 is skipped.
    if (record != 0 && image::read_u32(to_ptr<const void>(record + 12)) == 0) setRecordType(record, t);
}

word_t SyntheticImage::words(std::initializer_list<word_t> values) {
    // An empty list takes no bytes, which is why callers store 0 instead of calling this with no
    // values.
    word_t a = take(dispatch_, kDispatchEnd, 4u * static_cast<std::uint32_t>(values.size()), 4);
    word_t p = a;
    for (word_t v : values) {
        put32(p, v);
        p += 4;
    }
    return a;
}

word_t SyntheticImage::classType(word_t record, std::uint8_t flags, std::initializer_list<word_t> ancestors,
                                 std::uint16_t size, std::uint16_t refBytes, word_t itable) {
    // Class slots are 16-aligned in the concrete region; the depth is the ancestor count and the
    // list keeps the caller's order.
    word_t t = take(concrete_, kConcreteEnd, image::kClassSlotSize, 16);
    writeCommon(t, record, flags, static_cast<std::uint8_t>(ancestors.size()));
    put32(t + image::kClassHierarchyOffset, ancestors.size() != 0 ? words(ancestors) : 0);
    put32(t + image::kClassInterfaceTableOffset, itable);
    put16(t + image::kClassInstanceSizeOffset, size);
    put16(t + image::kClassRefBytesOffset, refBytes);
    return t;
}

word_t SyntheticImage::arrayType(word_t record, word_t element, std::uint8_t flags) {
    // Array types share the concrete region with classes.
    word_t t = take(concrete_, kConcreteEnd, image::kArrayTypeSlotSize, 16);
    writeCommon(t, record, flags, 0);
    put32(t + image::kArrayElementOffset, element);
    return t;
}

word_t SyntheticImage::abstractClass(word_t record, std::uint8_t flags,
                                     std::initializer_list<word_t> ancestors, word_t itable) {
    // Abstract classes and interfaces are only 4-aligned and sit past concreteTypesEnd.
    word_t t = take(abstract_, kAbstractEnd, image::kAbstractHeaderSize, 4);
    writeCommon(t, record, flags, static_cast<std::uint8_t>(ancestors.size()));
    put32(t + image::kClassHierarchyOffset, ancestors.size() != 0 ? words(ancestors) : 0);
    put32(t + image::kClassInterfaceTableOffset, itable);
    return t;
}

word_t SyntheticImage::interfaceType(word_t record, std::uint16_t id, std::initializer_list<word_t> supers,
                                     std::uint8_t flags) {
    word_t t = take(abstract_, kAbstractEnd, image::kInterfaceHeaderSize, 4);
    // The depth is 1 whenever there are supers, whatever their number.
    writeCommon(t, record, flags, supers.size() != 0 ? 1 : 0);
    put16(t + image::kInterfaceIdOffset, id);
    if (supers.size() != 0) {
        // Super table: a count word followed by one word per super-interface.
        word_t table = take(dispatch_, kDispatchEnd, 4u + 4u * static_cast<std::uint32_t>(supers.size()), 4);
        put32(table, static_cast<std::uint32_t>(supers.size()));
        word_t p = table + 4;
        for (word_t s : supers) {
            put32(p, s);
            p += 4;
        }
        put32(t + image::kInterfaceSuperTableOffset, table);
    }
    return t;
}

word_t SyntheticImage::interfaceTable(std::initializer_list<std::pair<std::uint16_t, word_t>> entries) {
    // For example, ids 3 and 5 give low 3, high 5 and three slots. The entry for id 5 goes at
    // entry offset 4*(5-3), and the unused slot for id 4 stays zero.
    std::uint16_t low = 0xFFFF, high = 0;
    for (const auto& e : entries) {
        low = std::min(low, e.first);
        high = std::max(high, e.first);
    }
    const std::uint32_t slots = high - low + 1u;
    word_t table = take(dispatch_, kDispatchEnd, 4u + 4u * slots, 4);
    put16(table + image::kItableLowOffset, low);
    put16(table + image::kItableHighOffset, high);
    // Each entry points to a new two-word table {interface, 0} in the dispatch region.
    for (const auto& e : entries) put32(table + image::kItableEntriesOffset + 4u * (e.first - low), words({e.second, 0}));
    return table;
}

// The bytes are zero because the arena was cleared at construction.
word_t SyntheticImage::code(std::uint32_t bytes) { return take(code_, kCodeEnd, bytes, 4); }

void SyntheticImage::poke(word_t address, std::uint32_t value) { put32(address, value); }
void SyntheticImage::pokeByte(word_t address, std::uint8_t value) { *to_ptr<std::uint8_t>(address) = value; }

// typesEnd, classNamesEnd and resourcesEnd are live cursors; the other bounds are fixed region
// offsets.
ImageTables SyntheticImage::tables() const {
    ImageTables t{};
    t.typesStart = base_;
    t.concreteTypesEnd = base_ + kConcreteEnd;
    t.typesEnd = base_ + abstract_;
    t.classNamesStart = base_ + kClassNames;
    t.classNamesEnd = base_ + classNames_;
    t.resourcesStart = base_ + kResources;
    t.resourcesEnd = base_ + resources_;
    t.immutableKeys = base_ + kImmutables;
    t.immutableValues = base_ + kImmutables + 12;
    t.immutablesStart = base_ + kImmutables;
    t.immutablesEnd = base_ + kImmutablesEnd;
    t.imageStart = base_;
    t.imageEnd = base_ + kArenaBytes;
    return t;
}

KernelImage SyntheticImage::kernelImage() const {
    KernelImage k{};
    k.tables = tables();
    k.objectType = object_;
    k.classType = klass_;
    // Each size fits in a 64-byte row of gStaticsBytes.
    static constexpr std::uint32_t kSizes[5] = {9, 4, 52, 56, 64};
    for (int a = 0; a < StaticsAreas::kAreas; ++a) {
        k.statics.start[a] = to_word(gStaticsBytes[a]);
        k.statics.end[a] = to_word(gStaticsBytes[a]) + kSizes[a];
    }
    return k;
}

// Clears and rewrites every array, so calling it again after the image grows refreshes the bounds.
void SyntheticFeatureRecord::describe(const SyntheticImage& image) {
    std::memset(record, 0, sizeof record);
    std::memset(descriptor, 0, sizeof descriptor);
    std::memset(&state, 0, sizeof state);
    ImageTables t = image.tables();
    descriptor[image::kFeatureImageStart] = t.imageStart;
    descriptor[image::kFeatureTypesStart] = t.typesStart;
    descriptor[image::kFeatureConcreteTypesEnd] = t.concreteTypesEnd;
    descriptor[image::kFeatureTypesEnd] = t.typesEnd;
    descriptor[image::kFeatureClassNamesStart] = t.classNamesStart;
    descriptor[image::kFeatureClassNamesEnd] = t.classNamesEnd;
    descriptor[image::kFeatureResourcesStart] = t.resourcesStart;
    descriptor[image::kFeatureResourcesEnd] = t.resourcesEnd;
    descriptor[image::kFeatureImmutableKeys] = t.immutableKeys;
    descriptor[image::kFeatureImmutableValues] = t.immutableValues;
    descriptor[image::kFeatureImmutablesStart] = t.immutablesStart;
    descriptor[image::kFeatureImmutablesEnd] = t.immutablesEnd;
    // The record holds the addresses of this struct's own arrays, so the struct must not move
    // after describe.
    record[feature_record::kDescriptor] = to_word(descriptor);
    record[feature_record::kRuntimeState] = to_word(&state);
    state.state = static_cast<std::uint8_t>(FeatureState::kStarted);
    // The installed struct: its read-only area is the image's arena, with
    // no room for the struct and CRC table ahead of the content.
    std::memset(installed, 0, sizeof installed);
    std::memset(sections, 0, sizeof sections);
    installed[installed_struct::kRomStart / 4] = t.imageStart;
    installed[installed_struct::kRomEnd / 4] = t.imageEnd;
    installed[installed_struct::kCrcTableEnd / 4] = t.imageStart;
    installed[installed_struct::kSectionTable / 4] = to_word(sections);
    // The section table lists exactly one record: this struct's own feature record.
    sections[installed_feature::kRecordCountWord] = 1;
    sections[installed_feature::kFirstRecordWord] = address();
}

}  // namespace tarvelo::test
