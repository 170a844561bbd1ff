// The hostile-records table: for each row, the seed application
// apps/records.tvi with one field of one of its records set to a hostile
// value (the field found through the linker's map, the CRC written again),
// installed and run by the run mode's harness (the fuzz kernel installs
// the file, runs its class initialisers, makes an instance of its entry
// class and a thread of it, kills it, collects it and unlinks it) in a
// child process of its own, so that a crash, an abort or a hang fails that
// row only. A row expects either the loader's refusal, whose text names
// the record and the check, or a clean run: no refusal, the application's
// own output (or the part of it the value leaves), the harness done
// without a hang and the heap verifier quiet (TARVELO_HEAP_VERIFY=1,
// which aborts on a fault). Each row prints what happened. Each row's name
// starts with the id, in brackets, of the row of the inventory of what the
// virtual machine reads (vm/memory/application_records.md) whose field it
// sets to a hostile value: the id of the field it changes, or, where that
// value is hostile only to another row's reader (an instance size that
// takes an immutable's fields past the immutables), of that row.
//
//   vm_hostile_records_test records.tvf records.tvf.map [--gaps] [ROW...]
//
// With names of rows (or parts of them), only those rows run. --gaps runs
// instead the rows "carried with the code": values the install check does
// not refuse, though the run they give is not sound, because only the
// application's own method code relies on them (the trust model lists
// them): they are printed, not counted. Were the check to refuse one, it
// would say "now refused", and the row would move to the table.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/isolated_run.h"
#include "tests/vm/fuzz/application_file_records.h"
#include "tools/imagelink/application_builder.h"
#include "tools/imagelink/application_file_layout.h"
#include "tools/imagelink/asm_writer.h"
#include "vm/memory/feature_record.h"
#include "vm/memory/installed_feature_table.h"
#include "vm/model/image_format.h"
#include "vm/model/method_record.h"
#include "vm/model/object_header.h"
#include "vm/model/string_record.h"
#include "vm/model/type_record.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// The kernel's type headers, and its class app.Fuzz, which it does not
// export (the kernel image is linked into this program).
extern "C" const std::uint8_t _java_header_types_start[], _java_Lapp_Fuzz[];

// The custom mutator's bytes, unused here.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t*, std::size_t size, std::size_t) { return size; }

namespace {

using tarvelo::fuzz::ApplicationFileRecords;
using tarvelo::fuzz::RelocationRecord;
namespace image = tarvelo::image;
namespace memory = tarvelo::memory;
namespace fr = tarvelo::feature_record;

// What the seed prints as linked, in order (before its thread's
// DeadFeatureException of the kill).
const char* const kSeedOutput[] = {
    "104",
    "4",
    "records: initialised",
    "records: no referent",
    "4",
    "records: caught",
    "28",
    "1",
    "42",
    "records: left",
    "beta",
    "records: motto",
    "app.records.Item@2a",
    "1",
    "[Lapp.records.Item;",
    "2",
    "7",
    "records: all read",
};
constexpr const char* kInitialised = "records: initialised";

std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}
std::uint32_t read_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The seed as linked, with its map and the regions of its file.
struct Seed {
    std::vector<std::uint8_t> file;
    tarvelo::imagelink::LinkedImage map;
    std::vector<tarvelo::imagelink::FileRegion> layout;

    // The content offset of the map's item "KIND NAME" ("type app.records.R").
    std::uint32_t item(const std::string& name) const {
        for (const auto& e : map.map)
            if (e.kind + " " + e.name == name) return e.offset;
        throw std::runtime_error("the seed's map has no item " + name);
    }
    // The class word of method NAME ("app.records.Main.run()V").
    std::uint32_t method(const std::string& name) const {
        for (const auto& m : map.methods)
            if (m.name == name) return m.method;
        throw std::runtime_error("the seed's map has no method " + name);
    }
};

// One row's copy of the seed. Every field is found from an item of the
// map, or by following a word of the records from one; each change checks
// that the bytes it changes lie in the region of the file it means, so
// that a change of the seed that moves its records fails the table rather
// than making it change something else.
class Edit {
public:
    explicit Edit(const Seed& seed) : seed_(seed), file_(seed.file) {}

    std::uint32_t item(const std::string& name) const { return seed_.item(name); }
    std::uint32_t method(const std::string& name) const { return seed_.method(name); }
    // The content offset the address word at `at` names.
    std::uint32_t follow(std::uint32_t at) const { return file_.content_target(at); }

    // The file region holding content offset `at`: the map's narrowest
    // item there ("type app.records.R", "method record ...").
    std::string region(std::uint32_t at) const {
        return tarvelo::imagelink::region_at(seed_.layout, file_.file_offset(at)).name;
    }
    // `at`, once sure it lies in region `name` (or a region starting with it).
    std::uint32_t in(const std::string& name, std::uint32_t at) const {
        const std::string r = region(at);
        if (r.compare(0, name.size(), name) != 0)
            throw std::runtime_error("content offset " + hex(at) + " lies in \"" + r + "\", not in \"" + name + "\"");
        return at;
    }
    // The content offset `offset` bytes into the map's item `name`, once
    // sure it lies in that item.
    std::uint32_t field(const std::string& name, std::uint32_t offset = 0) const {
        return in(name, item(name) + offset);
    }

    std::uint32_t u32(std::uint32_t at) const { return file_.u32(at); }
    std::uint16_t u16(std::uint32_t at) const { return file_.u16(at); }
    std::uint8_t u8(std::uint32_t at) const { return file_.u8(at); }
    void set_u32(std::uint32_t at, std::uint32_t v) { file_.set_u32(at, v); }
    void set_u16(std::uint32_t at, std::uint16_t v) { file_.set_u16(at, v); }
    void set_u8(std::uint32_t at, std::uint8_t v) { file_.set_u8(at, v); }

    RelocationRecord& relocation(std::uint32_t at) {
        RelocationRecord* r = file_.relocation(at);
        if (r == nullptr) throw std::runtime_error("no relocation record for content offset " + hex(at));
        return *r;
    }
    // The word at `at` made an address naming content offset `target`
    // (whatever it named before, if anything).
    void point(std::uint32_t at, std::uint32_t target) { file_.set_content_address(at, target); }
    // The address word at `at` moved by `delta` bytes, whatever its base.
    void move(std::uint32_t at, std::uint32_t delta) { file_.set_u32(at, file_.u32(at) + delta); }
    // The word at `at` made to name what the word at `from` names (its
    // relocation record's base and value, the same kernel item for one),
    // by its own operation: an address word takes the other's addend when
    // that is an address word too (else none), an object's header word
    // keeps the bits its type may set (the loader refuses any other).
    void same_as(std::uint32_t at, std::uint32_t from) {
        const RelocationRecord source = relocation(from);
        RelocationRecord& r = relocation(at);
        const bool sameOperation = r.operation() == source.operation();
        r.kind = static_cast<std::uint8_t>((r.kind & 0x3Fu) | (source.kind & 0xC0u));
        r.value = source.value;
        if (sameOperation)
            file_.set_u32(at, file_.u32(from));
        else if (r.operation() == RelocationRecord::kAdd)
            file_.set_u32(at, 0);
    }
    // The word at `at` made a copy of the word at `from` as installed: its
    // relocation record (operation and fixed bits too) and its bytes.
    void copy_of(std::uint32_t at, std::uint32_t from) {
        RelocationRecord copy = relocation(from);
        copy.target = at;
        relocation(at) = copy;
        file_.set_u32(at, file_.u32(from));
    }
    // The word at `at` installed as `value`, without relocation.
    void absolute(std::uint32_t at, std::uint32_t value) { file_.set_absolute(at, value); }

    std::vector<std::uint8_t> bytes() const { return file_.bytes(); }

private:
    const Seed& seed_;
    ApplicationFileRecords file_;
};

// What a row expects: the loader's refusal with a text holding the parts
// of `refusal` in order (a kernel address between two of them, which the
// build decides), or (refusal empty) a clean run whose output holds
// `lines` in order.
struct Expect {
    std::vector<std::string> refusal;
    std::vector<std::string> lines;
};
Expect refused(std::string text) { return {{std::move(text)}, {}}; }
Expect refused_parts(std::vector<std::string> parts) { return {std::move(parts), {}}; }
Expect clean(std::vector<std::string> lines) { return {{}, std::move(lines)}; }
Expect clean() { return clean({std::begin(kSeedOutput), std::end(kSeedOutput)}); }
// The seed's output up to, not including, its line `end`.
Expect clean_until(std::size_t end) { return clean({std::begin(kSeedOutput), std::begin(kSeedOutput) + end}); }

struct Row {
    std::string group;
    std::string name;  // the field and its hostile value
    std::function<void(Edit&)> edit;
    Expect expect;
};

// --- the rows ------------------------------------------------------------------------

// Names of the seed's items.
const std::string kR = "type app.records.R", kOops = "type app.records.Oops", kPair = "type app.records.Pair",
                  kItem = "type app.records.Item", kSource = "type app.records.Source", kMain = "type app.records.Main",
                  kItemArray = "type [Lapp.records.Item;", kPairArray = "type [Lapp.records.Pair;",
                  kShape = "type app.records.Shape", kService = "type app.records.Service";
const std::string kRun = "app.records.Main.run()V", kClinit = "app.records.Main.<clinit>()V",
                  kMainInit = "app.records.Main.<init>()V", kHashCode = "app.records.Item.hashCode()I",
                  kEquals = "app.records.Item.equals(Ljava.lang.Object;)Z", kItemInit = "app.records.Item.<init>()V",
                  kArea = "app.records.Pair.area()I";
const std::string kTables = "table dispatch tables";
const std::string kCaught = "string \"records: caught\"", kNumbersKey = "string \"numbers\"";

// Word `i` of the FeatureRecord, of the descriptor.
std::uint32_t record_word(const Edit& e, std::uint32_t i) {
    return e.field("region feature record", 4 * i);
}
std::uint32_t descriptor_word(const Edit& e, std::uint32_t i) {
    return e.field("region feature descriptor", 4 * i);
}
// Field `offset` of a type header.
std::uint32_t type_field(const Edit& e, const std::string& type, std::uint32_t offset) {
    return e.field(type, offset);
}
// Slot `i` of a class's virtual method table.
std::uint32_t vtable_slot(const Edit& e, const std::string& type, std::uint32_t i) {
    return e.in(kTables, e.follow(type_field(e, type, image::kClassVtableOffset)) + 4 * i);
}
// A class's interface table, and the interface method table of its entry `i`.
std::uint32_t itable(const Edit& e, const std::string& type) {
    return e.in(kTables, e.follow(type_field(e, type, image::kClassInterfaceTableOffset)));
}
std::uint32_t imt(const Edit& e, const std::string& type, std::uint32_t i) {
    return e.in(kTables, e.follow(itable(e, type) + image::kItableEntriesOffset + 4 * i));
}
// Byte `i` of a method's header; the word at `offset` of its handler
// entry `h`.
std::uint32_t header_byte(const Edit& e, const std::string& m, std::uint32_t i) {
    return e.in("method record " + m, e.method(m) + image::kMethodHeaderOffset + i);
}
std::uint32_t handler_word(const Edit& e, const std::string& m, std::uint32_t h, std::uint32_t offset) {
    return e.in("method record " + m, e.method(m) - image::kHandlerEntrySize * (h + 1) + offset);
}
// A field of an interned string's record, from the String (its header;
// the map's item starts there, its value field lies below).
std::uint32_t string_field(const Edit& e, const std::string& s, std::int32_t offset) {
    return e.field(s) + static_cast<std::uint32_t>(offset);
}
// A word of an immutable object, from its header (reference fields below).
std::uint32_t immutable_word(const Edit& e, const std::string& name, std::int32_t offset) {
    const std::string item = "immutable " + name;
    return e.field(item) + static_cast<std::uint32_t>(offset);
}
// The class-name record of a type.
std::uint32_t name_record(const Edit& e, const std::string& type) {
    return e.in("table class-name records", e.follow(type_field(e, type, image::kTypeNameRecordOffset)));
}
// Entry `i` of a class's hierarchy table (0: java.lang.Object).
std::uint32_t hierarchy_entry(const Edit& e, const std::string& type, std::uint32_t i) {
    return e.in(kTables, e.follow(type_field(e, type, image::kClassHierarchyOffset)) + 4 * i);
}
// A shared interface's descriptor: the proxy class KernelNatives.bind
// makes proxies of, then the 24 bytes that identify the interface.
constexpr std::uint32_t kSharedProxyOffset = 0, kSharedDescriptorBytes = 28;
// A shared interface's method descriptor: the declared type of its result
// (0: a primitive), its argument count n, its primitive argument words, n
// declared argument types, a 24-byte signature, then n + 1 transfer kinds
// (the result's first).
constexpr std::uint32_t kSharedResultTypeOffset = 0, kSharedArgCountOffset = 4, kSharedPrimWordsOffset = 8,
                        kSharedArgTypesOffset = 12, kSharedSignatureBytes = 24;
// Field `offset` of Service's shared-interface descriptor.
std::uint32_t shared_field(const Edit& e, std::uint32_t offset) {
    return e.in(kTables, e.follow(type_field(e, kService, image::kInterfaceSharedOffset)) + offset);
}
// The word of Main's interface method table for Service (its entry 1)
// that names the descriptor of Service's method `j`, and a field of it.
std::uint32_t shared_method_word(const Edit& e, std::uint32_t j) {
    const std::uint32_t table = imt(e, kMain, 1);
    return e.in(kTables, table + e.u32(table + 4) + 4 * j);
}
std::uint32_t shared_method_field(const Edit& e, std::uint32_t j, std::uint32_t offset) {
    return e.in(kTables, e.follow(shared_method_word(e, j)) + offset);
}
// The transfer kind of value `a` (0 the result, then the arguments) of
// shared method `j`, whose descriptor says it has `args` arguments.
std::uint32_t transfer_kind(const Edit& e, std::uint32_t j, std::uint32_t args, std::uint32_t a) {
    return shared_method_field(e, j, kSharedArgTypesOffset + 4 * args + kSharedSignatureBytes + a);
}
// An offset that takes an address far past the application's areas.
constexpr std::uint32_t kFarAway = 0x00100000;

// A record of the content as the check names it: its offset from the
// section table, as the linker's map counts.
std::string named(std::uint32_t offset) { return "+" + hex(offset); }
// The check's text for an immutable object at map offset `h`.
std::string immutable_at(std::uint32_t h, const std::string& type) {
    return "immutable at " + named(h) + " (" + type + ")";
}

// The check's texts for the resource records and the immutable tables.
const std::string kResourcesRefused = "resource records: unaligned, outside the content or not whole records",
                  kImmutableTablesOutside = "immutable key or value table: outside the immutables",
                  kKeyRefused = "immutable key table: a key is not an interned string of the application",
                  kValueRefused = "immutable value table: a value is not an immortal object of the application",
                  kNoFrame = "its header makes no frame (frame words under the frame record, or too few reference "
                             "registers)",
                  kNoTypeWithInstances = "its header names no type of the application or the kernel's with instances";
// The check's record for Main's interface method tables (by id).
const std::string kMainRunnable = "type app.records.Main, interface method table of id 0",
                  kMainService = "type app.records.Main, interface method table of id 1";

std::vector<Row> table(const Seed& s) {
    using E = Edit&;
    std::vector<Row> rows;
    auto add = [&](const std::string& group, const std::string& name, std::function<void(Edit&)> edit, Expect expect) {
        rows.push_back({group, name, std::move(edit), std::move(expect)});
    };
    Edit probe(s);  // offsets for the expected texts
    const std::uint32_t run = s.method(kRun);
    const std::uint32_t contentSize = read_u32(s.file, tarvelo::imagelink::app_file::kContentSizeAt);
    const std::uint32_t strings = probe.follow(descriptor_word(probe, image::kFeatureInternStringsStart));
    const std::uint32_t immutablesStart = probe.follow(descriptor_word(probe, image::kFeatureImmutablesStart));
    const std::uint32_t numbers = s.item("immutable numbers"), names = s.item("immutable names"),
                        mottoChars = s.item("immutable mottoChars"), motto = s.item("immutable motto"),
                        pair = s.item("immutable pair"), pairs = s.item("immutable pairs"),
                        moduleData = s.item("immutable module data");

    // The seed itself.
    add(
        "seed", "as linked", [](E) {}, clean());

    // --- the three faults the check missed ---
    add(
        "fault", "[type.size] type R: instance size 28 -> 8, reference bytes 16 -> 0",
        [](E e) {
            e.set_u16(type_field(e, kR, image::kClassInstanceSizeOffset), 8);
            e.set_u16(type_field(e, kR, image::kClassRefBytesOffset), 0);
        },
        refused("type app.records.R: instance smaller than the fields of java.lang.ref.Reference"));
    add(
        "fault", "[immutable.length] immutable int[4] numbers: length 4 -> 0x7fffffff",
        [](E e) { e.set_u32(immutable_word(e, "numbers", memory::kArrayLengthOffset), 0x7FFFFFFFu); },
        refused(immutable_at(numbers, "[I") + ": its length 2147483647 reaches past the immutables"));
    // Main's table for Runnable is the first record that names run().
    add(
        "fault", "[method.keep-context] method run(): keep-context bit set (full header byte +5, bit 7)",
        [](E e) { e.set_u8(header_byte(e, kRun, 1), e.u8(header_byte(e, kRun, 1)) | image::kFullKeepContextBit); },
        refused(kMainRunnable + ": method 0 " + named(run) +
                ": it keeps its caller's context, which only the kernel's methods may"));

    // --- the section table, the FeatureRecord and the descriptor ---
    const std::string g1 = "section table, feature record, descriptor";
    add(
        g1, "[struct.sections] section table: record count 1 -> 0",
        [](E e) { e.set_u32(e.field("region section table"), 0); },
        refused("section table: unaligned, outside the content or listing no record"));
    add(
        g1, "[struct.sections] section table: feature record +2 (unaligned)",
        [](E e) {
            e.move(e.field("region section table", 4 * tarvelo::installed_feature::kFirstRecordWord), 2);
        },
        refused("feature record: unaligned or outside the content"));
    add(
        g1, "[record.descriptor] feature record: descriptor +1 MiB (outside)",
        [](E e) { e.move(record_word(e, fr::kDescriptor), kFarAway); },
        refused("feature descriptor: unaligned or outside the content"));
    add(
        g1, "[record.module-data] feature record: module data +2 (unaligned)",
        [](E e) { e.move(record_word(e, fr::kModuleData), 2); },
        refused("module data: unaligned, outside the content or not an immortal object of the application"));
    // Its reference fields below read as a module data's (the name at -16
    // is the value table's entry for names, a String[] of the application).
    add(
        g1, "[record.module-data] feature record: module data -> the int[] numbers (not a yq.kf.ModuleData)",
        [](E e) { e.point(record_word(e, fr::kModuleData), e.item("immutable numbers")); },
        refused("module data: not a yq.kf.ModuleData"));
    // (The word where its name would be is the first string's offset, 0.)
    add(
        g1,
        "[record.module-data] feature record: module data -> the interned String \"numbers\" (not one of the "
        "immutables)",
        [](E e) { e.point(record_word(e, fr::kModuleData), e.item(kNumbersKey)); },
        refused("module data " + named(s.item(kNumbersKey)) + ": not an object of the immutables"));
    add(
        g1, "[record.entry-point] feature record: entry-point class +4 (inside its header)",
        [](E e) { e.move(record_word(e, fr::kEntryPointClass), 4); },
        refused("entry-point class " + named(s.item(kMain) + 4) + ": not one of the application's type headers"));
    add(
        g1, "[record.entry-point] feature record: entry-point class -> interface Shape (no instance; harmless)",
        [](E e) { e.point(record_word(e, fr::kEntryPointClass), e.item(kShape)); }, clean({kInitialised}));
    add(
        g1, "[record.clinits] feature record: class-initialiser table +2 (unaligned)",
        [](E e) { e.move(record_word(e, fr::kClinitStart), 2); },
        refused("class-initialiser table: unaligned or outside the content"));
    add(
        g1, "[record.clinits] feature record: class-initialiser table's end +1 MiB (outside)",
        [](E e) { e.move(record_word(e, fr::kClinitEnd), kFarAway); },
        refused("class-initialiser table: unaligned or outside the content"));
    add(
        g1, "[record.clinits] feature record: class-initialiser table's end +4 (the padding after it as an entry)",
        [](E e) { e.move(record_word(e, fr::kClinitEnd), 4); },
        refused("class initialiser 1 0x00000000: not a method record of the application"));
    add(
        g1, "[record.runtime-state] feature record: runtime state +1 MiB (outside the RAM)",
        [](E e) { e.move(record_word(e, fr::kRuntimeState), kFarAway); },
        refused("feature record's runtime state: unaligned or outside the application's RAM"));
    add(
        g1, "[record.statics] feature record: 1-byte statics' start -1 MiB (outside the RAM)",
        [](E e) { e.move(record_word(e, fr::kStaticsFirst), 0u - kFarAway); },
        refused("1-byte statics: outside the application's RAM or not whole statics"));
    add(
        g1, "[record.statics] feature record: 1-byte statics' end +1 MiB (outside the RAM)",
        [](E e) { e.move(record_word(e, fr::kStaticsFirst + 1), kFarAway); },
        refused("1-byte statics: outside the application's RAM or not whole statics"));
    add(
        g1, "[record.statics] feature record: 2-byte statics +1 (start and end unaligned)",
        [](E e) {
            e.move(record_word(e, fr::kStaticsFirst + 2), 1);
            e.move(record_word(e, fr::kStaticsFirst + 3), 1);
        },
        refused("2-byte statics: not aligned to their width"));
    add(
        g1, "[record.statics] feature record: 4-byte statics' end +2 (not whole ints)",
        [](E e) { e.move(record_word(e, fr::kStaticsFirst + 5), 2); },
        refused("4-byte statics: outside the application's RAM or not whole statics"));
    add(
        g1, "[record.statics] feature record: 4-byte statics' start at the 2-byte statics (overlap)",
        [](E e) { e.same_as(record_word(e, fr::kStaticsFirst + 4), record_word(e, fr::kStaticsFirst + 2)); },
        refused("4-byte statics: overlap the runtime state or other statics"));
    add(
        g1, "[record.statics] feature record: 8-byte statics +4 (start and end unaligned)",
        [](E e) {
            e.move(record_word(e, fr::kStaticsFirst + 6), 4);
            e.move(record_word(e, fr::kStaticsFirst + 7), 4);
        },
        refused("8-byte statics: not aligned to their width"));
    add(
        g1, "[record.statics] feature record: reference statics start at the 4-byte statics (overlap)",
        [](E e) { e.same_as(record_word(e, fr::kRefStaticsStart), record_word(e, fr::kStaticsFirst + 4)); },
        refused("reference statics: overlap the runtime state or other statics"));
    add(
        g1, "[record.statics] feature record: reference statics' end +1 MiB (outside the RAM)",
        [](E e) { e.move(record_word(e, fr::kRefStaticsEnd), kFarAway); },
        refused("reference statics: outside the application's RAM or not whole statics"));
    add(
        g1, "[record.statics-copies] feature record: copies of the kernel's lazy statics at the reference statics' end",
        [](E e) { e.same_as(record_word(e, fr::kKernelStaticsCopies), record_word(e, fr::kRefStaticsEnd)); },
        refused("copies of the kernel's lazy statics: unaligned or outside the reference statics"));
    add(
        g1, "[descriptor.image-start] descriptor: image start +1 MiB (outside)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureImageStart), kFarAway); },
        refused("feature descriptor: its image start lies outside the content"));
    add(
        g1, "[descriptor.unread] descriptor: word 0 -> 0x12345678 (harmless: not read)",
        [](E e) { e.set_u32(descriptor_word(e, image::kFeatureZero), 0x12345678); }, clean());
    add(
        g1, "[descriptor.unread] descriptor: module data +1 MiB (harmless: an application's is read from its record)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureModuleData), kFarAway); }, clean());
    add(
        g1,
        "[descriptor.image-start] descriptor: image start +16 (harmless: traces name the application from another "
        "base)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureImageStart), 16); }, clean());
    // R's hierarchy is no longer a table: the virtual method table before
    // it (the last class's) runs on into it.
    add(
        g1, "[descriptor.types] descriptor: type headers' start +48 (R left out of its types)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureTypesStart), image::kClassSlotSize); },
        refused_parts({"type app.records.Service$Proxy: virtual method 6 0x",
                       ": neither a method record of the application nor a method the kernel exports"}));
    add(
        g1, "[descriptor.types] descriptor: type headers' end +1 MiB (outside)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureTypesEnd), kFarAway); },
        refused("feature descriptor: its type headers lie outside the content or out of order"));
    // Its methods then lie among its type headers: the first one named,
    // R's constructor, is refused.
    add(
        g1, "[descriptor.types] descriptor: type headers' end +4 (a part of an abstract header)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureTypesEnd), 4); },
        refused("feature descriptor: its abstract type headers are not whole 24-byte records"));
    add(
        g1, "[descriptor.types] descriptor: type headers' end -> the content's end (over its methods)",
        [contentSize](E e) {
            const std::uint32_t concreteEnd = e.follow(descriptor_word(e, image::kFeatureConcreteTypesEnd));
            e.point(descriptor_word(e, image::kFeatureTypesEnd),
                    contentSize - (contentSize - concreteEnd) % image::kAbstractHeaderSize);
        },
        refused("type app.records.R: default constructor " + named(s.method("app.records.R.<init>()V")) +
                ": inside the type headers, tables or data"));
    // Shape is no longer one of its abstract types: Pair names it first.
    add(
        g1, "[descriptor.types] descriptor: instantiable types' end +24 (over the interface Shape)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureConcreteTypesEnd), image::kAbstractHeaderSize); },
        refused("type app.records.Pair, interface method table of id 0: its interface word is not an interface it may "
                "name"));
    add(
        g1, "[descriptor.class-names] descriptor: class names' start -1 MiB (outside)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureClassNamesStart), 0u - kFarAway); },
        refused("feature descriptor: its class-name records lie outside the content"));
    add(
        g1, "[descriptor.class-names] descriptor: class names' end +1 MiB (outside)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureClassNamesEnd), kFarAway); },
        refused("feature descriptor: its class-name records lie outside the content"));
    add(
        g1, "[descriptor.class-names] descriptor: class names' end +8 (half a record)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureClassNamesEnd), 8); },
        refused("class-name records at " + named(s.item("table class-name records")) +
                ": unaligned or not whole records"));
    add(
        g1, "[descriptor.resources] descriptor: resources' start -4 (part of a record)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureResourcesStart), 0u - 4); }, refused(kResourcesRefused));
    add(
        g1, "[descriptor.resources] descriptor: resources' end +4 (part of a record)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureResourcesEnd), 4); }, refused(kResourcesRefused));
    add(
        g1, "[descriptor.resources] descriptor: resources' start and end +2 (whole records, unaligned)",
        [](E e) {
            e.move(descriptor_word(e, image::kFeatureResourcesStart), 2);
            e.move(descriptor_word(e, image::kFeatureResourcesEnd), 2);
        },
        refused(kResourcesRefused));
    add(
        g1, "[descriptor.immutable-tables] descriptor: immutable key table +4 (not an array)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureImmutableKeys), 4); }, refused(kImmutableTablesOutside));
    add(
        g1, "[descriptor.immutable-tables] descriptor: immutable value table +4 (not an array)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureImmutableValues), 4); }, refused(kImmutableTablesOutside));
    add(
        g1, "[descriptor.immutables] descriptor: immutables' start +1 MiB (after their end)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureImmutablesStart), kFarAway); },
        refused("immutables: outside the content"));
    add(
        g1, "[descriptor.immutables] descriptor: immutables' end +1 MiB (outside)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureImmutablesEnd), kFarAway); },
        refused("immutables: outside the content"));
    // The walk over the immutables starts inside the module data's name:
    // the first header it finds, the module data's, has its reference
    // fields below, before the walk's start.
    add(
        g1,
        "[descriptor.immutables] descriptor: immutables' start +4 (inside the first object, the module data's "
        "name)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureImmutablesStart), 4); },
        refused(immutable_at(moduleData, "yq.kf.ModuleData") +
                ": " + std::to_string(moduleData - ((immutablesStart + 4 + 3) & ~3u)) +
                " bytes before its header where it has " + std::to_string(-tarvelo::kModuleDataNameOffset) +
                " of reference fields"));
    add(
        g1, "[descriptor.strings] descriptor: interned strings' end +1 MiB (outside)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureInternStringsEnd), kFarAway); },
        refused("interned strings: outside the content"));
    // The keys, Strings of its records, are found by the records' size
    // from the start.
    add(
        g1, "[descriptor.strings] descriptor: interned strings' start +4 (the keys no longer at a record's String)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureInternStringsStart), 4); }, refused(kKeyRefused));
    add(
        g1, "[descriptor.strings] descriptor: interned strings' end -4 (not whole records)",
        [](E e) { e.move(descriptor_word(e, image::kFeatureInternStringsEnd), 0u - 4); },
        refused("interned strings at " + named(strings) + ": unaligned or not whole records"));
    add(
        g1, "[descriptor.strings] descriptor: shared char array -> the immutable char[] mottoChars",
        [](E e) { e.point(descriptor_word(e, image::kFeatureSharedArray), e.item("immutable mottoChars")); },
        refused("interned string " + named(strings + image::kStringRecordObjectOffset) +
                ": not an immortal java.lang.String of the application over its shared chars"));
    add(
        g1, "[descriptor.strings] descriptor: shared char array -> the immutable int[] numbers",
        [](E e) { e.point(descriptor_word(e, image::kFeatureSharedArray), e.item("immutable numbers")); },
        refused("shared char array " + named(numbers) + ": not a char[] of the application inside the content"));

    // --- type headers ---
    const std::string g2 = "type headers";
    add(
        g2, "[type.class-object] R: header word's type Class -> java.lang.Object",
        [](E e) { e.same_as(type_field(e, kR, 0), hierarchy_entry(e, kR, 0)); },
        refused("type at " + named(s.item(kR)) + ": not an immortal java.lang.Class of the application"));
    add(
        g2, "[object.mark] R: header word without the mark bit",
        [](E e) { e.relocation(type_field(e, kR, 0)).fixed &= ~memory::kMarkBit; },
        refused("type at " + named(s.item(kR)) + ": not an immortal java.lang.Class of the application"));
    // The heaps' walks read these bits, the collector only the mark bit:
    // none of them reaches a type header.
    add(
        g2, "[object.layout-bits] R: header word's top byte 0x82 -> 0x06 (not in use, a reference word before the "
            "next block; harmless: no heap walk reaches the content)",
        [](E e) {
            RelocationRecord& r = e.relocation(type_field(e, kR, 0));
            r.fixed = memory::header_with_next_ref_words(r.fixed & ~memory::kAllocatedBit, 1);
        },
        clean());
    add(
        g2, "[object.owner] R: owner word -> the descriptor",
        [](E e) { e.point(type_field(e, kR, memory::kOwnerOffset), e.item("region feature descriptor")); },
        refused("type at " + named(s.item(kR)) + ": not an immortal java.lang.Class of the application"));
    add(
        g2, "[type.name] R: name record +2 (unaligned)",
        [](E e) { e.move(type_field(e, kR, image::kTypeNameRecordOffset), 2); },
        refused("type at " + named(s.item(kR)) + ": its name record, name or package chain lies outside"));
    add(
        g2, "[type.kind] R: flags + abstract (0x04)",
        [](E e) {
            e.set_u8(type_field(e, kR, image::kTypeFlagsOffset),
                     e.u8(type_field(e, kR, image::kTypeFlagsOffset)) | image::kTypeAbstract);
        },
        refused("type app.records.R: an abstract type among the instantiable ones"));
    add(
        g2, "[type.other-flags] R: flags + linker mark (0x20; harmless)",
        [](E e) {
            e.set_u8(type_field(e, kR, image::kTypeFlagsOffset),
                     e.u8(type_field(e, kR, image::kTypeFlagsOffset)) | image::kTypeLinkerMark);
        },
        clean());
    add(
        g2, "[type.ctor-flags] Main: flags - public constructor (0x10; no instance, harmless)",
        [](E e) {
            const std::uint32_t f = type_field(e, kMain, image::kTypeFlagsOffset);
            e.set_u8(f, e.u8(f) & ~image::kTypePublicCtor);
        },
        clean({kInitialised}));
    // Class.newInstance then lets only Main's own code make one.
    add(
        g2, "[type.ctor-flags] Main: flags public constructor (0x10) -> private (0x08) (no instance, harmless)",
        [](E e) {
            const std::uint32_t f = type_field(e, kMain, image::kTypeFlagsOffset);
            e.set_u8(f, (e.u8(f) & ~image::kTypePublicCtor) | image::kTypePrivateCtor);
        },
        clean({kInitialised}));
    // 0x40 says a kernel's type is exported, 0x80 nothing: neither is read
    // of an application's type, of any kind.
    // (The type captured by copy, not as a structured binding: clang 14
    // does not capture those.)
    for (const auto& [type, shortName] : {std::pair{kR, "R"}, {kShape, "Shape"}, {kItemArray, "Item[]"}})
        add(
            g2, "[type.other-flags] " + std::string(shortName) + ": flags + 0x20, 0x40 and 0x80 (harmless)",
            [type = type](E e) {
                const std::uint32_t f = type_field(e, type, image::kTypeFlagsOffset);
                e.set_u8(f, e.u8(f) | image::kTypeLinkerMark | image::kTypeExported | 0x80u);
            },
            clean());
    add(
        g2, "[type.kind] Shape: flags 0x02 -> 0x03 (an interface header made an array too)",
        [](E e) {
            e.set_u8(type_field(e, kShape, image::kTypeFlagsOffset), image::kTypeInterface | image::kTypeArray);
        },
        refused("type app.records.Shape: an instantiable type among the abstract ones"));
    add(
        g2, "[type.kind] Shape: flags 0x02 -> 0 (an interface header made a class)",
        [](E e) { e.set_u8(type_field(e, kShape, image::kTypeFlagsOffset), 0); },
        refused("type app.records.Pair, interface method table of id 0: its interface word is not an interface it may "
                "name"));
    // Its entry 2, past its hierarchy, is the next table's first word.
    add(
        g2, "[type.depth] R: depth 2 -> 255 (its hierarchy runs over the tables)",
        [](E e) { e.set_u8(type_field(e, kR, image::kTypeDepthOffset), 255); },
        refused("type app.records.R: ancestor 2, java.lang.Object, has depth 0"));
    add(
        g2, "[type.depth] Item: depth 1 -> 0 (no superclass)",
        [](E e) { e.set_u8(type_field(e, kItem, image::kTypeDepthOffset), 0); },
        refused("type app.records.Item: depth 0, which only java.lang.Object has"));
    add(
        g2, "[type.hierarchy] R: hierarchy +1 MiB (outside)",
        [](E e) { e.move(type_field(e, kR, image::kClassHierarchyOffset), kFarAway); },
        refused("type app.records.R: its hierarchy table is unaligned or outside"));
    add(
        g2, "[type.hierarchy] R: hierarchy -> its virtual method table (methods as ancestors)",
        [](E e) {
            e.point(type_field(e, kR, image::kClassHierarchyOffset),
                    e.follow(type_field(e, kR, image::kClassVtableOffset)));
        },
        refused("type app.records.R: ancestor 0 is not a class it may name"));
    add(
        g2, "[type.hierarchy] Oops: hierarchy entry 1 java.lang.Throwable -> java.lang.RuntimeException (of depth 3)",
        [](E e) { e.same_as(hierarchy_entry(e, kOops, 1), hierarchy_entry(e, kOops, 3)); },
        refused("type app.records.Oops: ancestor 1, java.lang.RuntimeException, has depth 3"));
    add(
        g2, "[type.hierarchy] Oops: hierarchy entry 2 java.lang.Exception -> R (of depth 2, not a Throwable)",
        [](E e) { e.point(hierarchy_entry(e, kOops, 2), e.item(kR)); },
        refused("type app.records.Oops: ancestor 2, app.records.R, does not have ancestor 1 as its own"));
    add(
        g2, "[type.hierarchy] R: hierarchy entry 1 java.lang.ref.Reference -> java.lang.String",
        [](E e) { e.same_as(hierarchy_entry(e, kR, 1), string_field(e, kCaught, 0)); },
        refused("type app.records.R: extends java.lang.String"));
    add(
        g2, "[type.hierarchy] R: hierarchy entry 1 java.lang.ref.Reference -> java.lang.Class",
        [](E e) { e.same_as(hierarchy_entry(e, kR, 1), type_field(e, kR, 0)); },
        refused("type app.records.R: extends java.lang.Class"));
    add(
        g2, "[type.size] R: reference bytes 16 -> 12, instance size 28 -> 24 (Reference's queue link cut)",
        [](E e) {
            e.set_u16(type_field(e, kR, image::kClassInstanceSizeOffset), 24);
            e.set_u16(type_field(e, kR, image::kClassRefBytesOffset), 12);
        },
        refused("type app.records.R: instance smaller than the fields of java.lang.ref.Reference"));
    // Classes of the application as ancestors.
    add(
        g2, "[type.size] Heavy: instance size 16 -> 8 (less than Item's key)",
        [](E e) { e.set_u16(type_field(e, "type app.records.Heavy", image::kClassInstanceSizeOffset), 8); },
        refused("type app.records.Heavy: instance smaller than the fields of app.records.Item"));
    add(
        g2, "[type.hierarchy] Tip: hierarchy entry 1 app.records.Base -> app.records.Pair (not Leaf's own)",
        [](E e) { e.point(hierarchy_entry(e, "type app.records.Tip", 1), e.item(kPair)); },
        refused("type app.records.Tip: ancestor 2, app.records.Leaf, does not have ancestor 1 as its own"));
    add(
        g2, "[type.hierarchy] Leaf: hierarchy +1 MiB (its own ancestor Tip reads it)",
        [](E e) { e.move(type_field(e, "type app.records.Leaf", image::kClassHierarchyOffset), kFarAway); },
        refused("type app.records.Leaf: its hierarchy table is unaligned or outside"));
    add(
        g2, "[type.size] Pair: instance size 20 -> 4",
        [](E e) { e.set_u16(type_field(e, kPair, image::kClassInstanceSizeOffset), 4); },
        refused("type app.records.Pair: instance size 4 and reference bytes 8 hold no header and owner words in whole "
                "words"));
    add(
        g2, "[type.size] Pair: reference bytes 8 -> 6",
        [](E e) { e.set_u16(type_field(e, kPair, image::kClassRefBytesOffset), 6); },
        refused("type app.records.Pair: instance size 20 and reference bytes 6 hold no header and owner words in whole "
                "words"));
    add(
        g2, "[type.ref-words] Pair: reference bytes 8 -> 128, instance size 20 -> 140 (32 reference words)",
        [](E e) {
            e.set_u16(type_field(e, kPair, image::kClassInstanceSizeOffset), 140);
            e.set_u16(type_field(e, kPair, image::kClassRefBytesOffset), 128);
        },
        refused("type app.records.Pair: 128 reference bytes, more than an object's header counts (124)"));
    add(
        g2, "[table.itable] Pair: interface table +1 MiB (outside)",
        [](E e) { e.move(type_field(e, kPair, image::kClassInterfaceTableOffset), kFarAway); },
        refused("type app.records.Pair: its interface table is unaligned or outside"));
    add(
        g2, "[table.itable] Pair: interface table's ids 0..0 -> 1..0",
        [](E e) { e.set_u16(itable(e, kPair) + image::kItableLowOffset, 1); },
        refused("type app.records.Pair: its interface table lists no ids or lies past the content"));
    add(
        g2, "[table.itable] Main: interface method table of id 0 +2 (unaligned)",
        [](E e) { e.move(itable(e, kMain) + image::kItableEntriesOffset, 2); },
        refused(kMainRunnable + ": unaligned or outside"));
    add(
        g2, "[table.imt-interface] Main: Runnable's interface method table names class Pair as its interface",
        [](E e) {
            e.same_as(imt(e, kMain, 0) + 4 * image::kImtInterfaceWord,
                      type_field(e, kPairArray, image::kArrayElementOffset));
        },
        refused(kMainRunnable + ": its interface word is not an interface it may name"));
    // A call through Service finds its methods in the table of Service's id.
    add(
        g2, "[table.imt-interface] Main: Service's interface method table (id 1) names Shape (id 0) as its interface",
        [](E e) { e.point(imt(e, kMain, 1) + 4 * image::kImtInterfaceWord, e.item(kShape)); },
        refused(kMainService + ": app.records.Shape has id 0"));
    add(
        g2, "[type.interface-id] Shape: interface id 0 -> 77 (Pair's interface method table of id 0 then not Shape's)",
        [](E e) { e.set_u16(type_field(e, kShape, image::kInterfaceIdOffset), 77); },
        refused("type app.records.Pair, interface method table of id 0: app.records.Shape has id 77"));
    add(
        g2, "[table.imt-methods] Main: Runnable's run() -> the class word of run() +2 (unaligned)",
        [](E e) { e.move(imt(e, kMain, 0) + 4 * image::kImtFirstMethodWord, 2); },
        refused(kMainRunnable + ": method 0 " + named(run + 2) + ": not word-aligned"));
    add(
        g2, "[table.imt-methods] Main: Runnable's run() -> 0 (left out)",
        [](E e) { e.absolute(imt(e, kMain, 0) + 4 * image::kImtFirstMethodWord, 0); },
        refused(kMainRunnable + ": method 0 0x00000000: left out of an instantiable class"));
    // The table then ends where its methods begin.
    add(
        g2,
        "[table.shared-methods] Main: Runnable's interface method table: shared-interface descriptors word 0 -> 8 "
        "(none of Runnable's methods)",
        [](E e) { e.set_u32(imt(e, kMain, 0) + 4, 4 * image::kImtFirstMethodWord); },
        refused(kMainRunnable + ": holds 0 methods where the interface has 1"));
    add(
        g2, "[table.imt-methods] Main: Runnable's run() -> Pair.area() (a method of another class, on a Main)",
        [](E e) { e.point(imt(e, kMain, 0) + 4 * image::kImtFirstMethodWord, e.method(kArea)); },
        refused(kMainRunnable + ": method 0 " + named(s.method(kArea)) +
                ": a method of type app.records.Pair, neither the class nor an ancestor"));
    add(
        g2, "[table.imt-methods] Main: Runnable's run() -> the kernel's Throwable.printStackTrace (on a Main)",
        [](E e) { e.same_as(imt(e, kMain, 0) + 4 * image::kImtFirstMethodWord, vtable_slot(e, kOops, 5)); },
        refused_parts({kMainRunnable + ": method 0 0x",
                       ": a method of type java.lang.Throwable, neither the class nor an ancestor"}));
    add(
        g2,
        "[table.imt-methods] Main: Runnable's run() -> Main.<clinit> (no reference argument where run() takes "
        "this)",
        [](E e) { e.point(imt(e, kMain, 0) + 4 * image::kImtFirstMethodWord, e.method(kClinit)); },
        refused(kMainRunnable + ": method 0 " + named(s.method(kClinit)) +
                ": it takes 0 reference arguments where callers pass 1 reference arguments"));
    add(
        g2, "[table.shared-methods] Main: Service's shared-interface descriptors word 12 -> 4096 (past the table)",
        [](E e) { e.set_u32(imt(e, kMain, 1) + 4, 4096); },
        refused(kMainService + ": its shared-interface descriptors lie outside the table"));
    add(
        g2, "[table.vtable-length] Main: virtual method table +2 (unaligned)",
        [](E e) { e.move(type_field(e, kMain, image::kClassVtableOffset), 2); },
        refused("type app.records.Main: its virtual method table is unaligned, outside or shorter than Object's four "
                "slots"));
    add(
        g2, "[table.itable] Main: interface table -> Pair's (one table named by two classes)",
        [](E e) {
            e.same_as(type_field(e, kMain, image::kClassInterfaceTableOffset),
                      type_field(e, kPair, image::kClassInterfaceTableOffset));
        },
        refused("type app.records.Main: its interface table is another class's"));
    add(
        g2, "[table.vtable-method] Item: virtual method 1 (equals) -> its hashCode (one reference argument)",
        [](E e) { e.point(vtable_slot(e, kItem, image::kSlotEquals), e.method(kHashCode)); },
        refused("type app.records.Item: virtual method 1 " + named(s.method(kHashCode)) +
                ": it takes 1 reference arguments where callers pass 2 reference arguments"));
    add(
        g2,
        "[table.vtable-method] Pair: virtual method 3 (toString) -> Pair.area() (an int where callers take a "
        "reference)",
        [](E e) { e.point(vtable_slot(e, kPair, image::kSlotToString), e.method(kArea)); },
        refused("type app.records.Pair: virtual method 3 " + named(s.method(kArea)) +
                ": it takes 1 reference arguments where callers pass 1 reference arguments and a reference result"));
    // InputStream is abstract: the kernel's type extents give its slots.
    add(
        g2,
        "[table.vtable-method] Source: virtual method 4 (read) -> the kernel's Object.toString (a reference where "
        "callers take an int)",
        [](E e) { e.same_as(vtable_slot(e, kSource, 4), vtable_slot(e, kSource, image::kSlotToString)); },
        refused_parts({"type app.records.Source: virtual method 4 0x",
                       ": it takes 1 reference arguments and a reference result where callers pass 1 reference "
                       "arguments"}));
    add(
        g2,
        "[table.vtable-method] Pair: virtual method 3 (toString) -> Item.hashCode (a method of another class, on a "
        "Pair)",
        [](E e) { e.point(vtable_slot(e, kPair, image::kSlotToString), e.method(kHashCode)); },
        refused("type app.records.Pair: virtual method 3 " + named(s.method(kHashCode)) +
                ": a method of type app.records.Item, neither the class nor an ancestor"));
    add(
        g2, "[table.vtable-method] Item: virtual method 0 (clone) -> the kernel's java.lang.Object type header",
        [](E e) { e.same_as(vtable_slot(e, kItem, image::kSlotClone), hierarchy_entry(e, kItem, 0)); },
        refused_parts({"type app.records.Item: virtual method 0 0x",
                       ": neither a method record of the application nor a method the kernel exports"}));
    add(
        g2, "[table.vtable-method] Main: virtual method 5 (run) -> into the type headers",
        [](E e) { e.point(vtable_slot(e, kMain, 5), e.item(kR) + 16); },
        refused("type app.records.Main: virtual method 5 " + named(s.item(kR) + 16) +
                ": inside the type headers, tables or data"));
    // The table before it, R's, runs on over its first two slots (Object's
    // methods, which R may have too).
    add(
        g2, "[table.vtable-length] Oops: virtual method table +8 (its 4 last slots where java.lang.Throwable has 6)",
        [](E e) { e.move(type_field(e, kOops, image::kClassVtableOffset), 8); },
        refused("type app.records.Oops: its virtual method table holds 4 slots where java.lang.Throwable has 6"));
    // Item's table before it runs on over its first slot (Object's clone).
    add(
        g2, "[table.vtable-length] Source: virtual method table +4 (its 4 last slots where java.io.InputStream has 5)",
        [](E e) { e.move(type_field(e, kSource, image::kClassVtableOffset), 4); },
        refused("type app.records.Source: its virtual method table holds 4 slots where java.io.InputStream has 5"));
    add(
        g2, "[type.ctor] Main: default constructor -> Item.equals (two reference arguments)",
        [](E e) { e.point(type_field(e, kMain, image::kClassDefaultCtorOffset), e.method(kEquals)); },
        refused("type app.records.Main: default constructor " + named(s.method(kEquals)) +
                ": its header takes 2 reference arguments where 1 are passed"));
    add(
        g2, "[type.ctor] Main: default constructor -> Item.<init> (another class's)",
        [](E e) { e.point(type_field(e, kMain, image::kClassDefaultCtorOffset), e.method(kItemInit)); },
        refused("type app.records.Main: default constructor " + named(s.method(kItemInit)) +
                ": not a method of the class itself"));
    add(
        g2, "[type.ctor] Main: default constructor -> 0 (no instance; harmless)",
        [](E e) { e.absolute(type_field(e, kMain, image::kClassDefaultCtorOffset), 0); }, clean({kInitialised}));
    add(
        g2, "[type.element] Item[]: element type -> 3 (no primitive code, no type)",
        [](E e) { e.absolute(type_field(e, kItemArray, image::kArrayElementOffset), 3); },
        refused("type [Lapp.records.Item;: its element is neither a primitive code nor a type it may name"));
    add(
        g2, "[type.element] Item[]: element type -> the class-initialiser table",
        [](E e) { e.point(type_field(e, kItemArray, image::kArrayElementOffset), e.item("table class initialisers")); },
        refused("type [Lapp.records.Item;: its element is neither a primitive code nor a type it may name"));
    add(
        g2, "[type.element] Item[]: element type Item -> Pair (harmless: storing an Item raises ArrayStoreException)",
        [](E e) { e.point(type_field(e, kItemArray, image::kArrayElementOffset), e.item(kPair)); }, clean_until(12));
    add(
        g2, "[type.supers] Shape: super-interface table 0 -> 2 (unaligned)",
        [](E e) { e.absolute(type_field(e, kShape, image::kInterfaceSuperTableOffset), 2); },
        refused("type app.records.Shape: its super-interface table is unaligned or outside"));
    // Read as a super-interface table: a count of 1, then the interface 2.
    add(
        g2, "[type.supers] Shape: super-interface table 0 -> the elements of the int[] numbers { 1, 2, 3, 4 }",
        [](E e) {
            e.point(type_field(e, kShape, image::kInterfaceSuperTableOffset),
                    e.item("immutable numbers") + memory::kArrayDataOffset);
        },
        refused("type app.records.Shape: super-interface 0 is not an interface it may name"));

    // --- shared interfaces: Service's descriptor, its method's ---
    const std::string g8 = "shared interfaces";
    add(
        g8, "[type.shared] Service: shared-interface descriptor +1 MiB (outside)",
        [](E e) { e.move(type_field(e, kService, image::kInterfaceSharedOffset), kFarAway); },
        refused("type app.records.Service: its shared-interface descriptor is unaligned or outside"));
    add(
        g8, "[type.shared] Service: shared-interface descriptor +2 (unaligned)",
        [](E e) { e.move(type_field(e, kService, image::kInterfaceSharedOffset), 2); },
        refused("type app.records.Service: its shared-interface descriptor is unaligned or outside"));
    add(
        g8, "[type.shared] Service: shared-interface descriptor -> the last 24 bytes of the content (of its 28)",
        [contentSize](E e) {
            e.point(type_field(e, kService, image::kInterfaceSharedOffset), contentSize - (kSharedDescriptorBytes - 4));
        },
        refused("type app.records.Service: its shared-interface descriptor is unaligned or outside"));
    add(
        g8, "[type.shared] Service: the proxy class of its shared-interface descriptor -> the interface Shape",
        [](E e) { e.point(shared_field(e, kSharedProxyOffset), e.item(kShape)); },
        refused("type app.records.Service: the proxy class of its shared-interface descriptor is not one of the "
                "application's classes"));
    add(
        g8,
        "[type.shared] Service: the proxy class of its shared-interface descriptor -> Item (harmless: "
        "KernelNatives.bind makes proxies only of a yq.kf.Proxy)",
        [](E e) { e.point(shared_field(e, kSharedProxyOffset), e.item(kItem)); }, clean());
    const std::string twice = kMainService + ", shared descriptor of method 0";
    add(
        g8, "[table.shared-methods] twice(): descriptor +2 (unaligned)",
        [](E e) { e.move(shared_method_word(e, 0), 2); },
        refused(twice + ": unaligned or outside the content"));
    add(
        g8, "[table.shared-methods] twice(): argument count 1 -> 256",
        [](E e) { e.set_u32(shared_method_field(e, 0, kSharedArgCountOffset), 256); },
        refused(twice + ": 256 arguments of 1 primitive words do not fit"));
    add(
        g8, "[table.shared-methods] twice(): primitive argument words 1 -> 3 (more than two for its one argument)",
        [](E e) { e.set_u32(shared_method_field(e, 0, kSharedPrimWordsOffset), 3); },
        refused(twice + ": 1 arguments of 3 primitive words do not fit"));
    add(
        g8, "[table.shared-methods] twice(): declared type of its result (value 0) 0 (int) -> 0x12345678",
        [](E e) { e.absolute(shared_method_field(e, 0, kSharedResultTypeOffset), 0x12345678); },
        refused(twice + ": declared type 0 is not a type it may name"));
    add(
        g8, "[table.shared-methods] twice(): declared type of its argument (value 1) 0 (int) -> 0x12345678",
        [](E e) { e.absolute(shared_method_field(e, 0, kSharedArgTypesOffset), 0x12345678); },
        refused(twice + ": declared type 1 is not a type it may name"));
    add(
        g8, "[table.shared-methods] twice(): transfer kind of its result (value 0) 0 -> 4 (no such kind)",
        [](E e) { e.set_u8(transfer_kind(e, 0, 1, 0), 4); }, refused(twice + ": transfer kind 4 of value 0"));
    add(
        g8,
        "[table.shared-methods] twice(): transfer kind of its argument (value 1) 0 -> 0x0a (kind 2 naming argument "
        "1 of its one)",
        [](E e) { e.set_u8(transfer_kind(e, 0, 1, 1), 0x0A); }, refused(twice + ": transfer kind 10 of value 1"));

    // --- method records ---
    // run() is first named by Main's table for Runnable, its other
    // methods by Main's virtual method table or the class initialisers.
    const std::string g3 = "method records";
    add(
        g3, "[method.class] run(): class word +4 (inside a type header)",
        [](E e) { e.move(e.in("method record " + kRun, e.method(kRun) + image::kMethodClassOffset), 4); },
        refused(kMainRunnable + ": method 0 " + named(run) + ": its class word names none of the application's types"));
    add(
        g3, "[method.frame] run(): frame words 9 -> 4 (under the frame record)",
        [](E e) { e.set_u8(header_byte(e, kRun, 3), 4); },
        refused(kMainRunnable + ": method 0 " + named(run) + ": " + kNoFrame));
    add(
        g3, "[method.frame] run(): reference arguments 1 -> 2 over a reference base of 1",
        [](E e) { e.set_u8(header_byte(e, kRun, 1), 2); },
        refused(kMainRunnable + ": method 0 " + named(run) + ": " + kNoFrame));
    add(
        g3, "[method.frame] <clinit>: returns a reference with a reference base of 0",
        [](E e) {
            e.set_u8(header_byte(e, kClinit, 0), e.u8(header_byte(e, kClinit, 0)) | image::kHeaderReturnsRefBit);
        },
        refused("class initialiser 0 " + named(s.method(kClinit)) + ": " + kNoFrame));
    add(
        g3, "[method.frame] run(): reference registers above the base 4 -> 255 (harmless: StackOverflowError)",
        [](E e) { e.set_u8(header_byte(e, kRun, 4), 255); },
        clean({kInitialised, "Exception in thread \"Thread-0\" java/lang/StackOverflowError: -2"}));
    add(
        g3, "[method.frame] run(): primitive registers below the frame record 1 -> 255 (harmless: StackOverflowError)",
        [](E e) { e.set_u8(header_byte(e, kRun, 5), 255); },
        clean({kInitialised, "Exception in thread \"Thread-0\" java/lang/StackOverflowError: -2"}));
    const std::string runHandler = "method " + named(run) + ", handler ";
    add(
        g3, "[method.handlers] run(): handler count 1 -> 2 (a second entry over the method before)",
        [](E e) { e.set_u8(header_byte(e, kRun, 0), 2); },
        refused(runHandler + "1: its code range or handler lies outside the method's code"));
    add(
        g3, "[method.handlers] run(): handler 0's range end before its start",
        [](E e) { e.move(handler_word(e, kRun, 0, image::kHandlerEndOffset), static_cast<std::uint32_t>(-4)); },
        refused(runHandler + "0: its code range or handler lies outside the method's code"));
    add(
        g3, "[method.handlers] run(): handler 0's handler +4 KiB (past the method)",
        [](E e) { e.move(handler_word(e, kRun, 0, image::kHandlerPcOffset), 4096); },
        refused(runHandler + "0: its code range or handler lies outside the method's code"));
    add(
        g3, "[method.catch-type] run(): handler 0's catch type -> run() itself (a method)",
        [](E e) { e.point(handler_word(e, kRun, 0, image::kHandlerCatchTypeOffset), e.method(kRun)); },
        refused(runHandler + "0: its catch type is not a class it may name"));
    add(
        g3, "[method.catch-type] run(): handler 0's catch type -> the interface Shape",
        [](E e) { e.point(handler_word(e, kRun, 0, image::kHandlerCatchTypeOffset), e.item(kShape)); },
        refused(runHandler + "0: its catch type is not a class it may name"));
    add(
        g3, "[method.catch-type] run(): handler 0's catch type -> 0 (any; harmless)",
        [](E e) { e.absolute(handler_word(e, kRun, 0, image::kHandlerCatchTypeOffset), 0); }, clean());
    add(
        g3, "[method.catch-type] run(): handler 0's catch type -> java.lang.Throwable (harmless)",
        [](E e) { e.same_as(handler_word(e, kRun, 0, image::kHandlerCatchTypeOffset), hierarchy_entry(e, kOops, 1)); },
        clean());

    // --- the class-initialiser table ---
    const std::string g4 = "class initialisers";
    add(
        g4, "[record.clinits] entry 0 -> Main.<init> (one reference argument)",
        [](E e) { e.point(e.field("table class initialisers"), e.method(kMainInit)); },
        refused("class initialiser 0 " + named(s.method(kMainInit)) +
                ": its header takes 1 reference arguments where 0 are passed"));
    add(
        g4, "[record.clinits] entry 0 -> 16 (no method record)",
        [](E e) { e.absolute(e.field("table class initialisers"), 16); },
        refused("class initialiser 0 0x00000010: not a method record of the application"));

    // --- interned strings ---
    const std::string g5 = "interned strings";
    const std::string caught = "interned string " + named(s.item(kCaught));
    add(
        g5, "[string.record] \"records: caught\": value -> the immutable char[] mottoChars",
        [](E e) { e.point(string_field(e, kCaught, image::kStringValueField), e.item("immutable mottoChars")); },
        refused(caught + ": not an immortal java.lang.String of the application over its shared chars"));
    add(
        g5, "[string.record] \"records: caught\": header word's type String -> java.lang.Object",
        [](E e) { e.same_as(string_field(e, kCaught, 0), hierarchy_entry(e, kR, 0)); },
        refused(caught + ": not an immortal java.lang.String of the application over its shared chars"));
    add(
        g5, "[string.record] \"records: caught\": owner -> the descriptor",
        [](E e) { e.point(string_field(e, kCaught, memory::kOwnerOffset), e.item("region feature descriptor")); },
        refused(caught + ": not an immortal java.lang.String of the application over its shared chars"));
    add(
        g5, "[string.range] \"records: caught\": offset -> 0x7fffffff",
        [](E e) { e.set_u32(string_field(e, kCaught, image::kStringOffsetField), 0x7FFFFFFFu); },
        refused(caught + ": its offset and count leave its chars"));
    add(
        g5, "[string.range] \"records: caught\": count 15 -> 0x10000",
        [](E e) { e.set_u32(string_field(e, kCaught, image::kStringCountField), 0x10000); },
        refused(caught + ": its offset and count leave its chars"));
    add(
        g5, "[string.hash] \"records: caught\": hash -> 0x12345678 (harmless: a cache, not read here)",
        [](E e) { e.set_u32(string_field(e, kCaught, image::kStringHashField), 0x12345678); }, clean());
    add(
        g5, "[object.layout-bits] \"records: caught\": header word's top byte 0x82 -> 0x86 (a reference word before "
            "the next block; harmless: no heap walk reaches the content)",
        [](E e) {
            RelocationRecord& r = e.relocation(string_field(e, kCaught, 0));
            r.fixed = memory::header_with_next_ref_words(r.fixed, 1);
        },
        clean());

    // --- immutable objects ---
    const std::string g6 = "immutables";
    // It ends over names (its header and length): the walk finds the next
    // object at mottoChars.
    add(
        g6, "[immutable.length] int[4] numbers: length 4 -> 5 (over the next object's header)",
        [](E e) { e.set_u32(immutable_word(e, "numbers", memory::kArrayLengthOffset), 5); },
        refused(immutable_at(numbers, "[I") + ": its end " + named(numbers + memory::kArrayDataOffset + 20) +
                " is not where the next object, " + immutable_at(mottoChars, "[C").substr(10) +
                ", begins (0 bytes of reference fields before its header)"));
    // numbers is a value of the immutable table, which is checked first.
    add(
        g6, "[immutable.owner] int[4] numbers: owner -> the descriptor",
        [](E e) { e.point(immutable_word(e, "numbers", memory::kOwnerOffset), e.item("region feature descriptor")); },
        refused(kValueRefused));
    add(
        g6, "[immutable.owner] Pair[] pairs (hidden): owner -> the descriptor",
        [](E e) { e.point(immutable_word(e, "pairs", memory::kOwnerOffset), e.item("region feature descriptor")); },
        refused(immutable_at(pair, "app.records.Pair") + ": no object header follows " + named(pairs)));
    add(
        g6, "[object.hash-monitor] int[4] numbers: header's identity hash bits changed (harmless)",
        [](E e) { e.relocation(immutable_word(e, "numbers", 0)).fixed ^= 0x3u; }, clean());
    add(
        g6, "[object.hash-monitor] int[4] numbers: header's monitor owner slot 0 -> 5 (harmless: a side table keeps "
            "a content object's)",
        [](E e) {
            RelocationRecord& r = e.relocation(immutable_word(e, "numbers", 0));
            r.fixed = memory::header_with_monitor(r.fixed, 5);
        },
        clean());
    // The walk finds the immutables by these bits: it finds none after
    // pair (a header of its own type: no relocation), and after names the
    // next header is motto's.
    add(
        g6, "[object.layout-bits] Pair[] pairs (hidden): header word's top byte 0x82 -> 0x86 (a reference word "
            "before the next block)",
        [](E e) {
            const std::uint32_t h = immutable_word(e, "pairs", 0);
            e.set_u32(h, memory::header_with_next_ref_words(e.u32(h), 1));
        },
        refused(immutable_at(pair, "app.records.Pair") + ": no object header follows " + named(pairs)));
    add(
        g6, "[object.layout-bits] char[] mottoChars: header word's top byte 0x82 -> 0x02 (not in use)",
        [](E e) { e.relocation(immutable_word(e, "mottoChars", 0)).fixed &= ~memory::kAllocatedBit; },
        refused(immutable_at(names, "[Ljava.lang.String;") + ": its end " + named(mottoChars) +
                " is not where the next object, " + immutable_at(motto, "java.lang.String").substr(10) +
                ", begins (4 bytes of reference fields before its header)"));
    add(
        g6, "[immutable.type] int[4] numbers: header word's type int[] -> char[] (mottoChars's)",
        [](E e) { e.same_as(immutable_word(e, "numbers", 0), immutable_word(e, "mottoChars", 0)); },
        refused(immutable_at(numbers, "[C") + ": its end " + named(numbers + memory::kArrayDataOffset + 8) +
                " is not where the next object, " + immutable_at(names, "[Ljava.lang.String;").substr(10) +
                ", begins (0 bytes of reference fields before its header)"));
    // (A type header is no immutable: Class.newInstance would make objects
    // of whatever one said.)
    add(
        g6, "[immutable.type] int[4] numbers: header word's type int[] -> java.lang.Class",
        [](E e) { e.same_as(immutable_word(e, "numbers", 0), type_field(e, kR, 0)); },
        refused("immutable at " + named(numbers) + ": " + kNoTypeWithInstances));
    add(
        g6, "[immutable.type] int[4] numbers: header word's type int[] -> the kernel's app.Fuzz (not exported)",
        [](E e) {
            const std::uint32_t h = immutable_word(e, "numbers", 0);
            const auto fuzz = static_cast<std::uint32_t>(_java_Lapp_Fuzz - _java_header_types_start);
            e.absolute(h, e.relocation(h).fixed | fuzz);
        },
        refused("immutable at " + named(numbers) + ": " + kNoTypeWithInstances));
    add(
        g6, "[immutable.type] Pair pair: header's type Pair -> 16 bytes into R's type header (no type)",
        [](E e) {
            const std::uint32_t h = immutable_word(e, "pair", 0);
            e.set_u32(h, e.u32(h) - (e.item(kPair) - e.item(kR)) + 16);
        },
        refused("immutable at " + named(pair) + ": " + kNoTypeWithInstances));
    add(
        g6, "[immutable.refs] Pair pair: reference field left -> the type header of R +4",
        [](E e) { e.point(immutable_word(e, "pair", -4), e.item(kR) + 4); },
        refused(immutable_at(pair, "app.records.Pair") + ": reference at -4 names no object it may name"));
    add(
        g6, "[immutable.refs] Pair pair: reference field right -> a method record",
        [](E e) { e.point(immutable_word(e, "pair", -8), e.method(kRun)); },
        refused(immutable_at(pair, "app.records.Pair") + ": reference at -8 names no object it may name"));
    add(
        g6, "[immutable.refs] Pair pair: reference field right -> the kernel's Object.clone (not an object)",
        [](E e) { e.same_as(immutable_word(e, "pair", -8), vtable_slot(e, kItem, image::kSlotClone)); },
        refused(immutable_at(pair, "app.records.Pair") + ": reference at -8 names no object it may name"));
    // The walk cannot tell which of the two is wrong: motto ends short of
    // where pair, with no reference fields, begins.
    add(
        g6, "[immutable.type] Pair pair: header's type Pair -> Item (no reference fields)",
        [](E e) {
            const std::uint32_t h = immutable_word(e, "pair", 0);
            e.set_u32(h, e.u32(h) - (e.item(kPair) - e.item(kItem)));
        },
        refused(immutable_at(motto, "java.lang.String") + ": its end " + named(pair - 8) +
                " is not where the next object, " + immutable_at(pair, "app.records.Item").substr(10) +
                ", begins (0 bytes of reference fields before its header)"));
    add(
        g6, "[immutable.fields] Pair: instance size 20 -> 4096 (the immutable pair's fields past the immutables)",
        [](E e) { e.set_u16(type_field(e, kPair, image::kClassInstanceSizeOffset), 4096); },
        refused(immutable_at(pair, "app.records.Pair") + ": its fields reach past the immutables"));
    // Its elements made an int[]'s header and owner words: an object the
    // application's code could name, whose length is the next object's
    // header word.
    add(
        g6,
        "[immutable.refs] String[] names: elements 0 and 1 -> an int[]'s header and owner words (an array hidden in "
        "it)",
        [](E e) {
            e.copy_of(immutable_word(e, "names", memory::kArrayDataOffset), immutable_word(e, "numbers", 0));
            e.copy_of(immutable_word(e, "names", memory::kArrayDataOffset + 4),
                      immutable_word(e, "numbers", memory::kOwnerOffset));
        },
        refused_parts(
            {immutable_at(names + memory::kArrayDataOffset, "[I") + ": its length ", " reaches past the immutables"}));
    add(
        g6, "[immutable.refs] Pair[] pairs: element 1 null -> 0x12345678",
        [](E e) { e.absolute(immutable_word(e, "pairs", memory::kArrayDataOffset + 4), 0x12345678); },
        refused(immutable_at(pairs, "[Lapp.records.Pair;") + ": reference at +16 names no object it may name"));
    add(
        g6, "[immutable.refs] String[] names: element 1 -> a string record's value word (not the String)",
        [](E e) { e.point(immutable_word(e, "names", memory::kArrayDataOffset + 4), e.item(kCaught) - 4); },
        refused(immutable_at(names, "[Ljava.lang.String;") + ": reference at +16 names no object it may name"));
    add(
        g6, "[immutable.string] String motto: count 14 -> 0x7fffffff",
        [](E e) { e.set_u32(immutable_word(e, "motto", image::kStringCountField), 0x7FFFFFFFu); },
        refused(immutable_at(motto, "java.lang.String") +
                ": its value is not a char[] of the application holding its chars"));
    add(
        g6, "[immutable.string] String motto: value -> the int[] numbers",
        [](E e) { e.point(immutable_word(e, "motto", image::kStringValueField), e.item("immutable numbers")); },
        refused(immutable_at(motto, "java.lang.String") +
                ": its value is not a char[] of the application holding its chars"));
    add(
        g6, "[immutable.length] char[] mottoChars: length 14 -> 0x7fffffff",
        [](E e) { e.set_u32(immutable_word(e, "mottoChars", memory::kArrayLengthOffset), 0x7FFFFFFFu); },
        refused(immutable_at(mottoChars, "[C") + ": its length 2147483647 reaches past the immutables"));
    add(
        g6, "[object.mark] module data: header without the mark bit",
        [](E e) { e.relocation(e.item("immutable module data")).fixed &= ~memory::kMarkBit; },
        refused("module data: unaligned, outside the content or not an immortal object of the application"));
    add(
        g6, "[record.module-data] module data: its name's length 16 -> 0x7fffffff",
        [](E e) {
            e.set_u32(
                e.follow(e.item("immutable module data") + static_cast<std::uint32_t>(tarvelo::kModuleDataNameOffset)) +
                    memory::kArrayLengthOffset,
                0x7FFFFFFFu);
        },
        refused("module data's name: unaligned, outside the content or not the application's"));
    add(
        g6, "[immutable.refs] module data: reference field data0 null -> 0x12345678",
        [](E e) { e.absolute(immutable_word(e, "module data", -4), 0x12345678); },
        refused(immutable_at(moduleData, "yq.kf.ModuleData") + ": reference at -4 names no object it may name"));
    add(
        g6, "[record.module-data] module data: name -> the int[] numbers (not a byte[])",
        [](E e) {
            e.point(immutable_word(e, "module data", tarvelo::kModuleDataNameOffset), e.item("immutable numbers"));
        },
        refused("module data's name: not a byte[] of the immutables"));
    add(
        g6, "[string.hash] String motto: hash -> 0x12345678 (harmless: a cache, not read here)",
        [](E e) { e.set_u32(immutable_word(e, "motto", image::kStringHashField), 0x12345678); }, clean());
    add(
        g6, "[descriptor.immutable-tables] key table: key 0 -> the value table (not a String)",
        [](E e) {
            e.point(e.follow(descriptor_word(e, image::kFeatureImmutableKeys)) + memory::kArrayDataOffset,
                    e.follow(descriptor_word(e, image::kFeatureImmutableValues)));
        },
        refused(kKeyRefused));
    add(
        g6, "[descriptor.immutable-tables] key table: length 5 -> 4 (one key fewer than values)",
        [](E e) {
            const std::uint32_t keys = e.follow(descriptor_word(e, image::kFeatureImmutableKeys));
            e.set_u32(keys + memory::kArrayLengthOffset, e.u32(keys + memory::kArrayLengthOffset) - 1);
        },
        refused("immutable key and value tables: of different lengths"));
    add(
        g6, "[descriptor.immutable-tables] value table: value 0 -> a method record",
        [](E e) {
            e.point(e.follow(descriptor_word(e, image::kFeatureImmutableValues)) + memory::kArrayDataOffset,
                    e.method(kRun));
        },
        refused(kValueRefused));

    // --- resources, class names and packages ---
    const std::string g7 = "resources, class names, packages";
    const std::string resource = "resource /res/records.txt";
    add(
        g7, "[resource.record] resource: name length 11 -> 1 MiB",
        [resource](E e) { e.set_u32(e.field(resource, image::kResourceNameLengthOffset), kFarAway); },
        refused("resource record: its name lies outside the content"));
    add(
        g7, "[resource.record] resource: data +1 MiB (outside)",
        [resource](E e) { e.move(e.field(resource, image::kResourceDataOffset), kFarAway); },
        refused("resource record: its data lie outside the content"));
    add(
        g7, "[resource.record] resource: size 15 -> 0x7fffffff",
        [resource](E e) { e.set_u32(e.field(resource, image::kResourceSizeOffset), 0x7FFFFFFFu); },
        refused("resource record: its data lie outside the content"));
    // Its first words read as a package record's: a chain that loops.
    add(
        g7, "[resource.record] resource: package -> the resource record itself",
        [resource](E e) { e.point(e.field(resource, image::kResourcePackageOffset), e.item(resource)); },
        refused("resource record: its package chain lies outside the content or loops"));
    add(
        g7, "[resource.owner] resource: owner -> 0x12345678 (harmless: an application's own are not read)",
        [resource](E e) { e.absolute(e.field(resource, image::kResourceOwnerOffset), 0x12345678); },
        clean());
    // Every class-name record is named by a type header, which is checked
    // first: its faults are the type's.
    add(
        g7, "[names.record] class-name record of R: name +1 MiB (outside)",
        [](E e) { e.move(name_record(e, kR) + image::kClassNameNameOffset, kFarAway); },
        refused("type at " + named(s.item(kR)) + ": its name record, name or package chain lies outside"));
    add(
        g7, "[names.type] class-name record of Item: type -> a method record",
        [](E e) { e.point(name_record(e, kItem) + image::kClassNameTypeOffset, e.method(kRun)); },
        refused("class-name record at " + named(probe.follow(s.item(kItem) + image::kTypeNameRecordOffset)) +
                ": names neither a type it may name nor a primitive code"));
    add(
        g7, "[names.type] class-name record of Item: type -> 0 (not found by name; harmless)",
        [](E e) { e.absolute(name_record(e, kItem) + image::kClassNameTypeOffset, 0); }, clean());
    add(
        g7, "[names.array-element] class-name record of Item[]: element record +1 MiB (outside)",
        [](E e) { e.move(name_record(e, kItemArray) + image::kArrayNameElementOffset, kFarAway); },
        refused("type at " + named(s.item(kItemArray)) + ": its name record, name or package chain lies outside"));
    add(
        g7, "[names.record] package record of R's package: name length -> 1 MiB",
        [](E e) {
            const std::uint32_t package = e.follow(name_record(e, kR) + image::kClassNamePackageOffset);
            e.set_u32(e.in("table package records", package + image::kPackageNameLengthOffset), kFarAway);
        },
        refused("type at " + named(s.item(kR)) + ": its name record, name or package chain lies outside"));
    return rows;
}

// Values the check does not refuse, carried with the code (the trust
// model lists them): what only the application's method code relies on,
// which the virtual machine does not check. Each row says what its run
// gives; --gaps runs them, printed and not counted.
std::vector<Row> gaps() {
    using E = Edit&;
    std::vector<Row> rows;
    const Expect any = refused("application not linked: ");
    auto add = [&](const std::string& name, std::function<void(Edit&)> edit) {
        rows.push_back({"carried with the code", name, std::move(edit), any});
    };
    // The header stays one the interpreter can make a frame of; run()'s
    // old header bytes then run as its first instructions (it ends in a
    // NullPointerException).
    add("[method.frame-code] run(): header byte 0 0x01 -> 0x81 (a full header turned compact: its other header bytes "
        "run as code)",
        [](E e) { e.set_u8(header_byte(e, kRun, 0), e.u8(header_byte(e, kRun, 0)) | image::kHeaderCompactBit); });
    // Only Item's own code reads key: its putfield writes past the
    // instance, over the next block's header (the heap verifier aborts at
    // the next collection).
    add("[type.own-fields] Item: instance size 12 -> 8 (its own field key past its instances)",
        [](E e) { e.set_u16(type_field(e, kItem, image::kClassInstanceSizeOffset), 8); });
    return rows;
}

// --- running a row -----------------------------------------------------------------

// How long a row's child may take, host time, before it counts as hanging
// (the harness's own hang budget, 5 seconds, is shorter: it aborts first,
// naming the hang).
constexpr unsigned kRowSeconds = 30;

struct Outcome {
    bool passed = false;
    std::string what;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Outcome judge(const Expect& expect, const tarvelo::test::ProcessResult& result) {
    const std::vector<std::string> lines = lines_of(result.output);
    std::string refusal;
    bool answered = false, verifierFault = false, sanitizerFault = false;
    for (const std::string& line : lines) {
        // Every message of the loader's refusals names the application.
        if (refusal.empty() && line.find("application") != std::string::npos && line.rfind("harness", 0) != 0)
            refusal = line;
        if (line == "harness answered 0") answered = true;
        if (line.find("heap verification failed") != std::string::npos) verifierFault = true;
        if (line.find("runtime error:") != std::string::npos ||
            line.find("ERROR: AddressSanitizer") != std::string::npos)
            sanitizerFault = true;
    }
    if (result.exit_status != 0)
        return {false, result.exit_status > 128 ? "killed by signal " + std::to_string(result.exit_status - 128)
                                                : "exit status " + std::to_string(result.exit_status)};
    if (verifierFault) return {false, "the heap verifier found a fault"};
    if (sanitizerFault) return {false, "a sanitizer found a fault"};
    if (!answered) return {false, "the harness did not finish the input cleanly (it needed the clock's ticks)"};
    if (!expect.refusal.empty()) {
        if (refusal.empty()) return {false, "installed, not refused"};
        std::size_t at = 0;
        for (const std::string& part : expect.refusal) {
            at = refusal.find(part, at);
            if (at == std::string::npos) return {false, "refused otherwise: " + refusal};
            at += part.size();
        }
        return {true, "refused: " + refusal};
    }
    if (!refusal.empty()) return {false, "refused: " + refusal};
    std::size_t next = 0;
    for (const std::string& line : lines)
        if (next < expect.lines.size() && line == expect.lines[next]) ++next;
    if (next < expect.lines.size()) return {false, "ran without printing \"" + expect.lines[next] + "\""};
    return {true, "ran clean up to \"" + expect.lines.back() + "\""};
}

Outcome run_row(const Row& row, const Seed& seed, int argc, char** argv) {
    std::vector<std::uint8_t> file;
    try {
        Edit edit(seed);
        row.edit(edit);
        file = edit.bytes();
    } catch (const std::exception& e) {
        return {false, std::string("the field was not found: ") + e.what()};
    }
    const tarvelo::test::ProcessResult result = tarvelo::test::run_isolated([&] {
        // The child's diagnostics (the harness's, the heap verifier's) go
        // with its output, unbuffered so that a crash keeps what came first.
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        ::alarm(kRowSeconds);
        LLVMFuzzerInitialize(&argc, &argv);
        const int answer = LLVMFuzzerTestOneInput(file.data(), file.size());
        std::printf("harness answered %d\n", answer);
        // The virtual machine's task still waits for the next input.
        std::_Exit(0);
        return 0;
    });
    Outcome outcome = judge(row.expect, result);
    if (!outcome.passed) {
        outcome.what += "\n      its output:";
        for (const std::string& line : lines_of(result.output)) outcome.what += "\n        " + line;
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s records.tvf records.tvf.map [--gaps] [ROW...]\n", argv[0]);
        return 2;
    }
    // The heap verified around every collection (the unlink's too), unless
    // the environment says otherwise.
    setenv("TARVELO_HEAP_VERIFY", "1", 0);
    // No row's application loops: each ends within the virtual time its
    // kernel gives it, however slow the host. A row that needed the clock
    // driven is one that hung, not one that ran on a loaded machine.
    setenv("TARVELO_FUZZ_HANG_MS", "25000", 0);
    setenv("TARVELO_FUZZ_QUIET_MS", "20000", 0);
    Seed seed;
    seed.file = read_bytes(argv[1]);
    std::string why;
    if (seed.file.empty() || !tarvelo::imagelink::read_map(tarvelo::test::read_file(argv[2]), seed.map, &why)) {
        std::fprintf(stderr, "%s, %s: no seed or no map %s\n", argv[1], argv[2], why.c_str());
        return 2;
    }
    seed.layout = tarvelo::imagelink::application_file_layout(seed.file, seed.map);
    bool gaps = false;
    std::vector<std::string> only;
    for (int a = 3; a < argc; ++a) {
        if (std::strcmp(argv[a], "--gaps") == 0)
            gaps = true;
        else
            only.emplace_back(argv[a]);
    }
    std::vector<Row> rows;
    try {
        rows = gaps ? ::gaps() : table(seed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the seed's records: %s\n", e.what());
        return 1;
    }
    int ran = 0, failed = 0;
    std::string group;
    for (const Row& row : rows) {
        const std::string title = row.group + ": " + row.name;
        if (!only.empty()) {
            bool chosen = false;
            for (const std::string& o : only) chosen = chosen || title.find(o) != std::string::npos;
            if (!chosen) continue;
        }
        if (row.group != group) std::printf("%s\n", (group = row.group).c_str());
        const Outcome outcome = run_row(row, seed, argc, argv);
        ++ran;
        if (!outcome.passed) ++failed;
        const char* verdict =
            gaps ? (outcome.passed ? "now refused" : "not refused") : (outcome.passed ? "ok  " : "FAIL");
        std::printf("  %s %s\n      %s\n", verdict, row.name.c_str(), outcome.what.c_str());
        std::fflush(stdout);
    }
    if (gaps) {
        std::printf("%d row(s) of values carried with the code, %d not refused\n", ran, failed);
        return 0;
    }
    std::printf("%d row(s), %d failed\n", ran, failed);
    return failed == 0 && ran > 0 ? 0 : 1;
}
