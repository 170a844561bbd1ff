#include "vm/memory/application_tables_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vm/memory/feature_loader.h"
#include "vm/memory/feature_record.h"
#include "vm/memory/installed_feature_table.h"
#include "vm/memory/object_model.h"
#include "vm/model/class_name_resolver.h"
#include "vm/model/image_format.h"
#include "vm/model/method_record.h"
#include "vm/model/object_header.h"
#include "vm/model/string_record.h"
#include "vm/model/type_record.h"

namespace tarvelo {

namespace {

// Package chains are short; a longer one is a loop.
constexpr int kMaxPackageDepth = 64;

struct Area {
    word_t start, end;
    // [a, a + bytes) inside the area (nothing is read of an empty range).
    bool holds(word_t a, std::uint64_t bytes) const {
        return bytes == 0 || (a >= start && a <= end && bytes <= end - a);
    }
    // [a, b) a range inside the area; nothing is read or written of an
    // empty one, which may lie anywhere.
    bool holdsRange(word_t a, word_t b) const { return a == b || (a < b && a >= start && b <= end); }
};

bool aligned(word_t a, std::uint32_t to) { return a % to == 0; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The first fault found, as the loader reports it: the record, then the
// check ("type app.R: instance smaller than ..."). Every check returns
// through it, so that a refusal always says which record and why.
class Refusal {
public:
    Refusal(ApplicationRefusal& out, word_t contentStart, word_t contentEnd)
        : out_(out), contentStart_(contentStart), contentEnd_(contentEnd) {}

    // Records the fault (the first one only) and answers false.
    bool operator()(ApplicationFault fault, const std::string& record, const std::string& check) {
        if (out_.fault != ApplicationFault::kNone) return false;
        out_.fault = fault;
        std::snprintf(out_.text, sizeof out_.text, "%s: %s", record.c_str(), check.c_str());
        return false;
    }
    // Offsets from here on are from `base` (the section table, where the
    // linker's map counts from).
    void rebase(word_t base) { contentStart_ = base; }

    // An address of the content as an offset from the content's start
    // (the offsets the linker's map gives), any other as it is.
    std::string at(word_t a) const {
        return a >= contentStart_ && a < contentEnd_ ? format("+0x%x", a - contentStart_) : format("0x%08x", a);
    }

private:
    ApplicationRefusal& out_;
    word_t contentStart_, contentEnd_;
};

// A type's name as its class-name record prints it, for the refusal's text.
std::string printedName(word_t nameRecord) {
    std::string name;
    const PrintSink sink{[](void* ctx, int c) {
                             auto* s = static_cast<std::string*>(ctx);
                             if (s->size() < 96) s->push_back(static_cast<char>(c));
                         },
                         &name};
    ClassNameResolver::printName(sink, nameRecord, '.');
    // An array as Java names it: "[I", "[Ljava.lang.String;".
    const std::size_t element = name.find_first_not_of('[');
    if (element != 0 && element != std::string::npos && name.size() - element > 1)
        name.insert(element, "L").push_back(';');
    return name;
}

// An object of an application's content: born marked (so the collector
// never scans or moves it) and owned by the application (marking reads its
// owner's runtime state first; an object of the application's storage that
// said it was the kernel's could be kept by the kernel past the
// application's unlink, when the storage is freed).
bool immortalOf(word_t object, word_t record) {
    return memory::header_is_marked(loadWord(object)) &&
           memory::owner_feature(loadWord(object + memory::kOwnerOffset)) == record;
}

// Whether `object`'s header names the kernel type `type` (its owner word
// says the type is the kernel's).
bool ofKernelType(word_t object, word_t type, word_t kernelTypesStart) {
    return !memory::owner_has_feature_type(loadWord(object + memory::kOwnerOffset)) &&
           kernelTypesStart + memory::header_type_offset(loadWord(object)) == type;
}

bool packageChainInside(const Area& rom, word_t package) {
    for (int depth = 0; package != 0; ++depth) {
        if (depth == kMaxPackageDepth || package % 4 != 0 || !rom.holds(package, image::kClassNameRecordSize))
            return false;
        if (!rom.holds(loadWord(package), loadWord(package + 4))) return false;
        package = loadWord(package + 8);
    }
    return true;
}

// Whether `v` is one of the application's interned Strings: the reference
// 4 bytes into one of its records in `strings`.
bool internedString(const Area& strings, word_t v) {
    const word_t r = v - image::kStringRecordObjectOffset;
    return strings.holds(r, image::kStringRecordSize) && (r - strings.start) % image::kStringRecordSize == 0;
}

// The array object at `a` (header, owner, length, words) inside `area`;
// its length through `length`.
bool wordArrayInside(const Area& area, word_t a, std::uint32_t* length) {
    if (!area.holds(a, memory::kArrayDataOffset)) return false;
    *length = loadWord(a + memory::kArrayLengthOffset);
    return area.holds(a + memory::kArrayDataOffset, 4ull * *length);
}

}  // namespace

bool applicationTablesInside(word_t record, word_t romStart, word_t romEnd, std::string* why) {
    auto fail = [&](const char* text) {
        if (why != nullptr) *why = text;
        return false;
    };
    const Area rom{romStart, romEnd};
    if (!rom.holds(record, 4 * feature_record::kWords)) return fail("feature record outside");
    const word_t descriptor = featureRecordWord(record, feature_record::kDescriptor);
    if (!rom.holds(descriptor, 4 * image::kFeatureDescriptorWords)) return fail("feature descriptor outside");
    auto word = [&](std::uint32_t i) { return loadWord(descriptor + 4 * i); };

    const word_t resources = word(image::kFeatureResourcesStart), resourcesEnd = word(image::kFeatureResourcesEnd);
    if (resourcesEnd < resources || !rom.holds(resources, resourcesEnd - resources) ||
        (resourcesEnd - resources) % image::kResourceRecordSize != 0 || (resources != resourcesEnd && resources % 4 != 0))
        return fail("resource records: unaligned, outside the content or not whole records");
    for (word_t r = resources; r < resourcesEnd; r += image::kResourceRecordSize) {
        if (!rom.holds(loadWord(r + image::kResourceNameOffset), loadWord(r + image::kResourceNameLengthOffset)))
            return fail("resource record: its name lies outside the content");
        if (!packageChainInside(rom, loadWord(r + image::kResourcePackageOffset)))
            return fail("resource record: its package chain lies outside the content or loops");
        if (!rom.holds(loadWord(r + image::kResourceDataOffset), loadWord(r + image::kResourceSizeOffset)))
            return fail("resource record: its data lie outside the content");
    }

    const Area immutables{word(image::kFeatureImmutablesStart), word(image::kFeatureImmutablesEnd)};
    const Area strings{word(image::kFeatureInternStringsStart), word(image::kFeatureInternStringsEnd)};
    if (immutables.end < immutables.start || !rom.holds(immutables.start, immutables.end - immutables.start))
        return fail("immutables: outside the content");
    if (strings.end < strings.start || !rom.holds(strings.start, strings.end - strings.start))
        return fail("interned strings: outside the content");
    const word_t keys = word(image::kFeatureImmutableKeys), values = word(image::kFeatureImmutableValues);
    if (keys == 0 && values == 0) return true;
    std::uint32_t keyCount = 0, valueCount = 0;
    if (!wordArrayInside(immutables, keys, &keyCount) || !wordArrayInside(immutables, values, &valueCount))
        return fail("immutable key or value table: outside the immutables");
    if (keyCount != valueCount) return fail("immutable key and value tables: of different lengths");
    for (std::uint32_t i = 0; i < keyCount; ++i) {
        // A key is one of the application's interned Strings.
        if (!internedString(strings, loadWord(keys + memory::kArrayDataOffset + 4 * i)))
            return fail("immutable key table: a key is not an interned string of the application");
        // A value is handed to Java as it is; the collector that marks it
        // reads its header and owner words first: an immortal object of the
        // application's (a String of it or one of its immutables; the whole
        // check finds each immutable object as the linker laid it out).
        const word_t value = loadWord(values + memory::kArrayDataOffset + 4 * i);
        if (value != 0 && (value % 4 != 0 ||
                           !(strings.holds(value, memory::kOwnerOffset + 4) ||
                             immutables.holds(value, memory::kOwnerOffset + 4)) ||
                           !immortalOf(value, record)))
            return fail("immutable value table: a value is not an immortal object of the application");
    }
    return true;
}

namespace {

using F = ApplicationFault;

// The type headers of an application (whose record is `record`) in
// [types, typesEnd), the instantiable ones before `concreteEnd`, checked
// against its content and the kernel's types and image.
class TypeHeaderCheck {
public:
    // `data` are the ranges of the content that hold no method: its type
    // headers, class initialisers, class names, resource records,
    // immutables and interned strings.
    TypeHeaderCheck(const ApplicationAreas& k, const Area& content, word_t record, word_t types, word_t concreteEnd,
                    word_t typesEnd, const std::vector<Area>& data, Refusal& refuse)
        : k_(k), content_(content), record_(record), types_(types), concreteEnd_(concreteEnd), typesEnd_(typesEnd),
          data_(data), refuse_(refuse) {
        // What the kernel exports, sorted once: every type and method word
        // is looked up in it.
        for (word_t e = k_.kernelAddressesStart; e + 4 <= k_.kernelAddressesEnd; e += 4) exports_.push_back(loadWord(e));
        std::sort(exports_.begin(), exports_.end());
        // The kernel's type headers in header order: the index of each is
        // that of its entry in the kernel's type extents.
        for (word_t w = k_.kernelTypesStart; w < k_.kernelConcreteTypesEnd;
             w += image::instantiable_slot_size(at(w)))
            kernelTypes_.push_back(w);
        for (word_t w = k_.kernelConcreteTypesEnd; w < k_.kernelTypesEnd; w += image::kAbstractHeaderSize)
            kernelTypes_.push_back(w);
        // The instantiable headers, which follow each other by their kinds'
        // slots (a malformed one ends the walk; allValid refuses it).
        for (word_t w = types_; w < concreteEnd_ && content_.holds(w, image::kArrayTypeHeaderSize);
             w += image::instantiable_slot_size(at(w)))
            concreteTypes_.push_back(w);
        // Where each table the type headers name, and each range of data,
        // starts: a virtual or interface method table runs to the next one.
        for (word_t t : concreteTypes_)
            if (!image::type_is_array(at(t)) && content_.holds(t, image::kClassHeaderSize)) tableStarts(t);
        for (word_t t = concreteEnd_; t >= types_ && t < typesEnd_ && content_.holds(t, image::kAbstractHeaderSize);
             t += image::kAbstractHeaderSize) {
            if (!image::type_is_interface(at(t))) {
                tableStarts(t);
                continue;
            }
            const word_t supers = image::interface_supers(at(t));
            if (supers != 0 && content_.holds(supers, 4)) spans_.push_back({supers, supers + 4 + 4 * loadWord(supers)});
            const word_t shared = image::interface_shared_descriptor(at(t));
            if (shared != 0) spans_.push_back({shared, 0});
        }
        for (const Area& span : spans_) starts_.push_back(span.start);
        for (const Area& d : data_)
            if (d.start != d.end) starts_.push_back(d.start);
        std::sort(starts_.begin(), starts_.end());
        // A table whose length the records do not give runs to the next.
        for (Area& span : spans_)
            if (span.end <= span.start) span.end = tableEnd(span.start);
        std::sort(spans_.begin(), spans_.end(), [](const Area& x, const Area& y) { return x.start < y.start; });
    }

    bool allValid() const {
        if (types_ == typesEnd_) return true;  // none, wherever the words say
        for (word_t t = types_; t < concreteEnd_;) {
            if (!content_.holds(t, image::kArrayTypeHeaderSize))
                return refuse_(F::kTypes, "type at " + refuse_.at(t), "its header lies past the content");
            if (!common(t)) return false;
            const std::uint8_t flags = image::type_flags(at(t));
            if ((flags & (image::kTypeInterface | image::kTypeAbstract)) != 0)
                return refuse_(F::kTypes, label(t), "an abstract type among the instantiable ones");
            if ((flags & image::kTypeArray) != 0) {
                const word_t element = image::array_element(at(t));
                if (!memory::is_primitive_element(element) && !typeRef(element))
                    return refuse_(F::kTypes, label(t), "its element is neither a primitive code nor a type it may name");
                t += image::kArrayTypeSlotSize;
            } else {
                if (!content_.holds(t, image::kClassHeaderSize))
                    return refuse_(F::kTypes, label(t), "its header lies past the content");
                if (!classWords(t)) return false;
                const BlockShape shape = shapeOfClass(t);
                const std::uint32_t size = shape.size, refs = shape.refBytes;
                // A block the heap can hold (as the allocators test it), of
                // no more reference words than an object's header counts in
                // 5 bits for the heap's walks.
                if (!wellFormedObject(shape))
                    return refuse_(F::kTypes, label(t),
                                   format("instance size %u and reference bytes %u hold no header and owner words in "
                                          "whole words", size, refs));
                if (refs > kMaxRefBytes)
                    return refuse_(F::kTypes, label(t),
                                   format("%u reference bytes, more than an object's header counts (%u)", refs,
                                          kMaxRefBytes));
                if (!holdsAncestors(t)) return false;
                // The default constructor: a no-argument constructor of the
                // class itself (constructors are not inherited), which
                // Class.newInstance calls with the new object.
                if (const word_t ctor = image::class_default_ctor(at(t)); ctor != 0) {
                    std::string why = methodFault(ctor, 1);
                    if (why.empty() && loadWord(ctor + image::kMethodClassOffset) != t)
                        why = "not a method of the class itself";
                    if (!why.empty())
                        return refuse_(F::kTypes, label(t), "default constructor " + refuse_.at(ctor) + ": " + why);
                }
                if (!virtualMethods(t)) return false;
                t += image::kClassSlotSize;
            }
        }
        for (word_t t = concreteEnd_; t < typesEnd_; t += image::kAbstractHeaderSize) {
            if (!content_.holds(t, image::kAbstractHeaderSize))
                return refuse_(F::kTypes, "type at " + refuse_.at(t), "its header lies past the content");
            if (!common(t)) return false;
            const std::uint8_t flags = image::type_flags(at(t));
            if ((flags & image::kTypeArray) != 0 || (flags & (image::kTypeInterface | image::kTypeAbstract)) == 0)
                return refuse_(F::kTypes, label(t), "an instantiable type among the abstract ones");
            if ((flags & image::kTypeInterface) == 0) {
                if (!classWords(t)) return false;
                continue;
            }
            if (const word_t supers = image::interface_supers(at(t)); supers != 0) {
                if (!aligned(supers, 4) || !content_.holds(supers, 4) ||
                    !content_.holds(supers + 4, 4ull * loadWord(supers)))
                    return refuse_(F::kTypes, label(t), "its super-interface table is unaligned or outside");
                for (std::uint32_t i = 0; i < loadWord(supers); ++i) {
                    const word_t s = loadWord(supers + 4 + 4 * i);
                    if (!typeRef(s) || !image::type_is_interface(at(s)))
                        return refuse_(F::kTypes, label(t), format("super-interface %u is not an interface it may name", i));
                }
            }
            if (const word_t shared = image::interface_shared_descriptor(at(t)); shared != 0) {
                // The proxy class KernelNatives.bind makes proxies of, and
                // the identifier compared with other applications'.
                if (!aligned(shared, 4) || !content_.holds(shared, image::kSharedDescriptorSize))
                    return refuse_(F::kTypes, label(t), "its shared-interface descriptor is unaligned or outside");
                const word_t proxy = loadWord(shared + image::kSharedProxyClassOffset);
                if (proxy != 0 && !ownInstantiableClass(proxy))
                    return refuse_(F::kTypes, label(t), "the proxy class of its shared-interface descriptor is not "
                                                        "one of the application's classes");
            }
        }
        return true;
    }

    // Whether `t` starts one of the application's type headers (the ones
    // allValid checks), not a place inside one: the instantiable headers
    // follow each other by their kinds' slots, the others by 24 bytes.
    bool ownType(word_t t) const {
        if (t < types_ || t >= typesEnd_) return false;
        if (t >= concreteEnd_) return (t - concreteEnd_) % image::kAbstractHeaderSize == 0;
        return std::binary_search(concreteTypes_.begin(), concreteTypes_.end(), t);
    }
    // One of the application's class or array type headers.
    bool ownInstantiableType(word_t t) const { return t < concreteEnd_ && ownType(t); }

    // The class-name records of [start, end) (a lookup by name walks them
    // all): each well formed, naming none of the application's types, one
    // of them, or a primitive type by its code.
    bool namesValid(word_t start, word_t end) const {
        if (start == end) return true;
        if (!aligned(start, 4) || (end - start) % image::kClassNameRecordSize != 0)
            return refuse_(F::kTypes, "class-name records at " + refuse_.at(start), "unaligned or not whole records");
        for (word_t r = start; r < end; r += image::kClassNameRecordSize) {
            const word_t type = loadWord(r + image::kClassNameTypeOffset);
            if (!nameRecord(r, true))
                return refuse_(F::kTypes, "class-name record at " + refuse_.at(r),
                               "its name, package chain or element lies outside");
            if (type != 0 && !memory::is_primitive_element(type) && !typeRef(type))
                return refuse_(F::kTypes, "class-name record at " + refuse_.at(r),
                               "names neither a type it may name nor a primitive code");
        }
        return true;
    }

    // A type header the application's records may name: one of its own,
    // or one the kernel exports.
    bool typeRef(word_t t) const {
        if (t >= types_ && t < typesEnd_) return ownType(t);
        return kernelType(t) && exported(t);
    }
    bool kernelType(word_t t) const { return t >= k_.kernelTypesStart && t < k_.kernelTypesEnd; }
    // Why `m` is not a method record the tables may name that takes
    // `refArgs` reference arguments (-1: any; the virtual machine checks
    // the owner of each it passes, as many as the header says), or empty:
    // a method record of the application's content or one the kernel
    // exports (in its image, not among its types).
    std::string methodFault(word_t m, int refArgs) const {
        if (!content_.holds(m, image::kFullCodeOffset)) {
            if (!kernelMethod(m)) return "neither a method record of the application nor a method the kernel exports";
        } else if (std::string why = ownMethodFault(m); !why.empty()) {
            return why;
        }
        const image::MethodHeader h = image::decode_method_header(to_ptr<const void>(m));
        if (refArgs >= 0 && h.ref_args != static_cast<std::uint32_t>(refArgs))
            return format("its header takes %u reference arguments where %d are passed", h.ref_args, refArgs);
        return {};
    }

    // The handler entries of the application's methods the tables name:
    // their code addresses inside the method's code, which ends before the
    // next of these methods (its handler entries first) or the next table
    // or range of data, and their catch types types it may name. A caught
    // exception resumes at the handler's; the search tests the exception
    // against the catch type.
    bool handlersValid() const {
        std::sort(methods_.begin(), methods_.end());
        methods_.erase(std::unique(methods_.begin(), methods_.end()), methods_.end());
        for (std::size_t i = 0; i < methods_.size(); ++i) {
            const word_t m = methods_[i];
            const image::MethodHeader h = image::decode_method_header(to_ptr<const void>(m));
            word_t end = tableEnd(m);
            if (i + 1 < methods_.size()) end = std::min(end, recordStart(methods_[i + 1]));
            const word_t code = m + h.code_offset();
            for (std::uint32_t e = 0; e < h.handler_count; ++e) {
                const image::HandlerEntry entry = image::handler_entry(to_ptr<const void>(m), e);
                const std::string record = "method " + refuse_.at(m) + format(", handler %u", e);
                if (entry.start_pc < code || entry.end_pc < entry.start_pc || entry.end_pc > end ||
                    entry.handler_pc < code || entry.handler_pc >= end)
                    return refuse_(F::kHandlers, record, "its code range or handler lies outside the method's code");
                if (entry.catch_type != 0 &&
                    (!typeRef(entry.catch_type) || image::type_is_interface(at(entry.catch_type))))
                    return refuse_(F::kHandlers, record, "its catch type is not a class it may name");
            }
        }
        return true;
    }

    // "type NAME" for a type header of the application whose name record
    // is sound, or of the kernel; "type at +OFFSET" for any other.
    std::string label(word_t t) const { return "type " + typeName(t); }
    // The same without "type ": "NAME" or "at +OFFSET".
    std::string typeName(word_t t) const {
        if (kernelType(t)) return printedName(image::type_name_record(at(t)));
        if (t >= types_ && t < typesEnd_ && content_.holds(t, image::kAbstractHeaderSize)) {
            const word_t name = image::type_name_record(at(t));
            if (name != 0 && nameRecord(name, true)) return printedName(name);
        }
        return "at " + refuse_.at(t);
    }

private:
    // An object's header counts the reference words before the next
    // block in 5 bits: no type may have more.
    static constexpr std::uint32_t kMaxRefBytes = 4 * memory::kMaxNextRefWords;

    const ApplicationAreas& k_;
    const Area& content_;
    word_t record_, types_, concreteEnd_, typesEnd_;
    const std::vector<Area>& data_;
    Refusal& refuse_;
    std::vector<word_t> exports_, kernelTypes_, concreteTypes_, starts_;
    // The tables, each [start, end) (an end of 0 until known).
    std::vector<Area> spans_;
    // The application's methods the tables name, for the check of their
    // handlers once all are known.
    mutable std::vector<word_t> methods_;
    // The class that names each virtual method table, interface table and
    // interface method table.
    mutable std::map<word_t, word_t> tableOwners_;

    // The tables class `t` names: its hierarchy, its interface table and
    // the interface method tables in it, and for an instantiable class its
    // virtual method table.
    void tableStarts(word_t t) {
        const word_t hierarchy = image::class_hierarchy(at(t));
        spans_.push_back({hierarchy, hierarchy + 4 * image::type_depth(at(t))});
        if ((image::type_flags(at(t)) & image::kTypeAbstract) == 0 && content_.holds(t, image::kClassHeaderSize))
            spans_.push_back({image::class_vtable(at(t)), 0});
        const word_t itable = image::class_interface_table(at(t));
        if (itable == 0 || !content_.holds(itable, image::kItableEntriesOffset)) return;
        const std::uint32_t low = image::itable_low(at(itable)), high = image::itable_high(at(itable));
        spans_.push_back({itable, itable + image::kItableEntriesOffset + 4 * (high >= low ? high - low + 1 : 0)});
        for (std::uint32_t i = 0; low + i <= high && content_.holds(itable + image::kItableEntriesOffset + 4 * i, 4); ++i)
            if (const word_t imt = loadWord(itable + image::kItableEntriesOffset + 4 * i); imt != 0)
                spans_.push_back({imt, 0});
    }
    // Where the table at `table` ends: where the next table or range of
    // data starts, or the content's end (the linker writes them one after
    // the other, a class's interface method tables before its interface
    // table, and the hierarchies after all virtual method tables).
    word_t tableEnd(word_t table) const {
        const auto next = std::upper_bound(starts_.begin(), starts_.end(), table);
        return next == starts_.end() || *next > content_.end ? content_.end : *next;
    }
    // Whether `a` lies in a range of data or in the last table that
    // starts at or before it.
    bool inData(word_t a) const {
        for (const Area& d : data_)
            if (a >= d.start && a < d.end) return true;
        const auto table = std::upper_bound(spans_.begin(), spans_.end(), a,
                                            [](word_t x, const Area& span) { return x < span.start; });
        return table != spans_.begin() && a < (table - 1)->end;
    }

    static const void* at(word_t a) { return to_ptr<const void>(a); }

    // One of the kernel addresses table's entries: all an application is
    // linked against.
    bool exported(word_t a) const { return std::binary_search(exports_.begin(), exports_.end(), a); }
    // A method record the kernel exports: in its image, outside its types.
    bool kernelMethod(word_t m) const {
        return m >= k_.kernelImageStart && m < k_.kernelImageEnd && k_.kernelImageEnd - m >= image::kFullCodeOffset &&
               !kernelType(m) && exported(m);
    }
    // The kernel's entry for kernel type `t` in its type extents.
    word_t kernelExtent(word_t t) const {
        const auto it = std::lower_bound(kernelTypes_.begin(), kernelTypes_.end(), t);
        if (it == kernelTypes_.end() || *it != t) return 0;
        return k_.kernelTypeExtents + image::kTypeExtentSize * static_cast<std::uint32_t>(it - kernelTypes_.begin());
    }
    bool ownInstantiableClass(word_t t) const { return ownInstantiableType(t) && !image::type_is_array(at(t)); }
    // Whether the table at `table` is named by `type` alone (recording it
    // as `type`'s): the checks of a table's words run once per table.
    bool tableOf(word_t table, word_t type) const { return tableOwners_.emplace(table, type).first->second == type; }

    static word_t recordStart(word_t m) {
        return m - image::kHandlerEntrySize * image::decode_method_header(to_ptr<const void>(m)).handler_count;
    }
    // What a call relies on of a method's header: the reference argument
    // words it keeps and whether it returns a reference (a slot shape).
    static std::uint32_t shapeOf(word_t m) {
        const image::MethodHeader h = image::decode_method_header(to_ptr<const void>(m));
        return h.ref_args | (h.returns_ref ? image::kSlotShapeReturnsRef : 0u);
    }
    static std::string shapeText(std::uint32_t shape) {
        return format("%u reference arguments%s", shape & image::kSlotShapeRefArgsMask,
                      (shape & image::kSlotShapeReturnsRef) != 0 ? " and a reference result" : "");
    }
    // Why `m` is not a method record of the application, or empty:
    // word-aligned, outside its data and tables, its class word one of its
    // type headers, its header one the interpreter can make a frame of (a
    // call trusts its counts) without the kernel's own flag, its handler
    // entries inside the content.
    std::string ownMethodFault(word_t m) const {
        if (!aligned(m, 4)) return "not word-aligned";
        if (inData(m)) return "inside the type headers, tables or data";
        if (!ownType(loadWord(m + image::kMethodClassOffset))) return "its class word names none of the application's types";
        const image::MethodHeader header = image::decode_method_header(to_ptr<const void>(m));
        if (!image::method_header_sound(header))
            return "its header makes no frame (frame words under the frame record, or too few reference registers)";
        // A method that keeps its caller's context runs an application's
        // code as the kernel when the kernel calls it: out of reach of the
        // application's kill, and free of the isolation checks.
        if (header.keep_context) return "it keeps its caller's context, which only the kernel's methods may";
        const std::uint32_t handlers = header.handler_count;
        if (!content_.holds(m - image::kHandlerEntrySize * handlers, image::kHandlerEntrySize * handlers))
            return "its handler entries lie outside the content";
        methods_.push_back(m);
        return {};
    }

    // What every type header has: the header of a Class the application
    // owns, and a name record (or none).
    bool common(word_t t) const {
        if (!immortalOf(t, record_) || !ofKernelType(t, k_.kernelClassType, k_.kernelTypesStart))
            return refuse_(F::kTypes, "type at " + refuse_.at(t), "not an immortal java.lang.Class of the application");
        const word_t name = image::type_name_record(at(t));
        if (name != 0 && !nameRecord(name, true))
            return refuse_(F::kTypes, "type at " + refuse_.at(t), "its name record, name or package chain lies outside");
        return true;
    }
    // A class-name record: its name and package chain, or for an array its
    // element's record (which names no array itself).
    bool nameRecord(word_t r, bool arrayAllowed) const {
        if (!aligned(r, 4) || !content_.holds(r, image::kClassNameRecordSize)) return false;
        const word_t name = loadWord(r + image::kClassNameNameOffset);
        if (!content_.holds(name, 1)) return false;
        if (*to_ptr<const char>(name) == '[') {
            const word_t element = loadWord(r + image::kArrayNameElementOffset);
            return arrayAllowed && (element == 0 || nameRecord(element, false));
        }
        return content_.holds(name, loadWord(r + image::kClassNameLengthOffset)) &&
               packageChainInside(content_, loadWord(r + image::kClassNamePackageOffset));
    }

    // The virtual slots class `a` (an ancestor, checked to be a class it
    // may name) declares, and the shape of each: the kernel says them for
    // its classes; an instantiable class of the application has its table
    // (up to the next); an abstract one has none (-1: unknown).
    std::int64_t slotCount(word_t a) const {
        if (kernelType(a)) {
            const word_t e = kernelExtent(a);
            return e != 0 ? image::extent_slots(at(e)) : -1;
        }
        if (!ownInstantiableClass(a) || !content_.holds(a, image::kClassHeaderSize)) return -1;
        // (An ancestor's own table may not be checked yet.)
        const word_t vtable = image::class_vtable(at(a));
        if (!aligned(vtable, 4) || !content_.holds(vtable, 4)) return -1;
        return (tableEnd(vtable) - vtable) / 4;
    }
    // The shape slot `k` (< slotCount(a)) of class `a` declares, or -1.
    std::int64_t slotShape(word_t a, std::uint32_t k) const {
        if (kernelType(a)) {
            const word_t e = kernelExtent(a);
            if (e == 0) return -1;
            if (const word_t shapes = image::extent_shapes(at(e)); shapes != 0)
                return image::read_u8(at(shapes + k));
            return shapeOf(loadWord(image::class_vtable(at(a)) + 4 * k));
        }
        const word_t m = loadWord(image::class_vtable(at(a)) + 4 * k);
        if (!content_.holds(m, image::kFullCodeOffset) && !kernelMethod(m)) return -1;
        return shapeOf(m);
    }
    // Whether class `c` is `t` or one of `t`'s ancestors (its hierarchy
    // checked): the classes whose methods may run on `t`'s instances.
    bool selfOrAncestor(word_t t, word_t c) const {
        if (c == t) return true;
        const word_t hierarchy = image::class_hierarchy(at(t));
        for (std::uint32_t i = 0; i < image::type_depth(at(t)); ++i)
            if (loadWord(hierarchy + 4 * i) == c) return true;
        return false;
    }
    // Why `m` (a method `methodFault` accepts) may not run on instances
    // of `t` where a caller expects `shape` (-1: any), or empty: a method
    // of `t` or an ancestor (it reads its own class's fields), taking the
    // reference arguments a call passes and giving the result it expects.
    std::string dispatchFault(word_t t, word_t m, std::int64_t shape) const {
        const word_t owner = loadWord(m + image::kMethodClassOffset);
        if (!selfOrAncestor(t, owner)) return "a method of " + label(owner) + ", neither the class nor an ancestor";
        if (shape >= 0 && shapeOf(m) != static_cast<std::uint32_t>(shape))
            return "it takes " + shapeText(shapeOf(m)) + " where callers pass " + shapeText(static_cast<std::uint32_t>(shape));
        return {};
    }
    // The virtual method table of instantiable class `t`: up to the next
    // table, at least as long as each ancestor's (the kernel's code calls
    // the slots of its classes), each slot a method of the class or an
    // ancestor with the shape the ancestors that have the slot give it.
    bool virtualMethods(word_t t) const {
        const word_t vtable = image::class_vtable(at(t)), vtableEnd = tableEnd(vtable);
        if (!aligned(vtable, 4) || !content_.holds(vtable, 4 * image::kObjectSlots) ||
            vtableEnd - vtable < 4 * image::kObjectSlots)
            return refuse_(F::kTypes, label(t),
                           "its virtual method table is unaligned, outside or shorter than Object's four slots");
        // The linker writes a table for each class: one named twice would
        // be checked once per class that names it.
        if (!tableOf(vtable, t)) return refuse_(F::kTypes, label(t), "its virtual method table is another class's");
        const std::uint32_t slots = (vtableEnd - vtable) / 4;
        const word_t hierarchy = image::class_hierarchy(at(t));
        const std::uint32_t depth = image::type_depth(at(t));
        std::vector<std::int64_t> counts(depth);
        for (std::uint32_t i = 0; i < depth; ++i) {
            const word_t a = loadWord(hierarchy + 4 * i);
            counts[i] = slotCount(a);
            if (counts[i] > slots)
                return refuse_(F::kTypes, label(t),
                               format("its virtual method table holds %u slots where ", slots) + typeName(a) +
                                   format(" has %u", static_cast<std::uint32_t>(counts[i])));
        }
        for (std::uint32_t k = 0; k < slots; ++k) {
            const word_t m = loadWord(vtable + 4 * k);
            std::string why = methodFault(m, -1);
            if (why.empty()) {
                // The shape callers of slot k expect: the nearest ancestor's
                // that declares the slot.
                std::int64_t shape = -1;
                for (std::uint32_t i = depth; i-- > 0 && shape < 0;)
                    if (counts[i] > k) shape = slotShape(loadWord(hierarchy + 4 * i), k);
                why = dispatchFault(t, m, shape);
            }
            if (!why.empty())
                return refuse_(F::kTypes, label(t), format("virtual method %u ", k) + refuse_.at(m) + ": " + why);
        }
        return true;
    }
    // The instance size and reference bytes an instance of (a subclass of)
    // `a`, a class of the kernel or of the application, holds at least: a
    // class header's own, an abstract kernel class's from the kernel's
    // type extents. False for a type with no such figures (an
    // application's abstract class: only its own code reads its fields).
    bool ancestorExtent(word_t a, std::uint32_t* size, std::uint32_t* refs) const {
        if (kernelType(a)) {
            const word_t e = kernelExtent(a);
            if (e == 0) return false;
            *size = image::extent_instance_size(at(e));
            *refs = image::extent_ref_bytes(at(e));
            return true;
        }
        if (!ownInstantiableClass(a) || !content_.holds(a, image::kClassHeaderSize)) return false;
        *size = image::class_instance_size(at(a));
        *refs = image::class_ref_bytes(at(a));
        return true;
    }
    // Whether the instances of class `t` (its ancestors checked to be type
    // headers) hold those of every ancestor that has fields: a type test
    // passes one for any of them, and the virtual machine and the code of
    // the ancestor then read the ancestor's fields (the collector, for one,
    // a Reference's referent and queue). So at least the ancestor's
    // reference bytes below the header, and at least its other bytes from
    // the header up.
    bool holdsAncestors(word_t t) const {
        const std::uint32_t size = image::class_instance_size(at(t)), refs = image::class_ref_bytes(at(t));
        const word_t hierarchy = image::class_hierarchy(at(t));
        for (std::uint32_t i = 0; i < image::type_depth(at(t)); ++i) {
            const word_t a = loadWord(hierarchy + 4 * i);
            std::uint32_t aSize = 0, aRefs = 0;
            if (!ancestorExtent(a, &aSize, &aRefs)) continue;
            if (aRefs > refs || aSize > size - refs + aRefs)
                return refuse_(F::kTypes, label(t), "instance smaller than the fields of " + typeName(a));
        }
        return true;
    }
    // The words a class and an abstract class share: ancestors, interfaces.
    // The hierarchy is a chain from java.lang.Object: entry i a class of
    // depth i whose own hierarchy is the entries before it (a type test
    // finds an ancestor at the index of its depth, and passes the instance
    // to code of the ancestor and of the ancestor's ancestors alike).
    bool classWords(word_t t) const {
        const std::uint32_t depth = image::type_depth(at(t));
        const word_t hierarchy = image::class_hierarchy(at(t));
        if (depth == 0) return refuse_(F::kTypes, label(t), "depth 0, which only java.lang.Object has");
        if (!aligned(hierarchy, 4) || !content_.holds(hierarchy, 4ull * depth))
            return refuse_(F::kTypes, label(t), "its hierarchy table is unaligned or outside");
        for (std::uint32_t i = 0; i < depth; ++i) {
            const word_t a = loadWord(hierarchy + 4 * i);
            if (!typeRef(a) || (image::type_flags(at(a)) & (image::kTypeArray | image::kTypeInterface)) != 0)
                return refuse_(F::kTypes, label(t), format("ancestor %u is not a class it may name", i));
            if (image::type_depth(at(a)) != i)
                return refuse_(F::kTypes, label(t),
                               format("ancestor %u, ", i) + typeName(a) +
                                   format(", has depth %u", image::type_depth(at(a))));
            const word_t theirs = image::class_hierarchy(at(a));
            if (i != 0 && (!content_.holds(theirs, 4ull * i) && !kernelType(a)))
                return refuse_(F::kTypes, label(t), format("ancestor %u's hierarchy table lies outside", i));
            for (std::uint32_t j = 0; j < i; ++j)
                if (loadWord(theirs + 4 * j) != loadWord(hierarchy + 4 * j))
                    return refuse_(F::kTypes, label(t),
                                   format("ancestor %u, ", i) + typeName(a) +
                                       format(", does not have ancestor %u as its own", j));
            // Strings and classes are the virtual machine's own: it reads
            // their fields wherever it meets one.
            if (a == k_.kernelStringType || a == k_.kernelClassType)
                return refuse_(F::kTypes, label(t), "extends " + typeName(a));
        }
        const word_t itable = image::class_interface_table(at(t));
        if (itable == 0) return true;
        if (!aligned(itable, 4) || !content_.holds(itable, image::kItableEntriesOffset))
            return refuse_(F::kTypes, label(t), "its interface table is unaligned or outside");
        if (!tableOf(itable, t)) return refuse_(F::kTypes, label(t), "its interface table is another class's");
        const std::uint32_t low = image::itable_low(at(itable)), high = image::itable_high(at(itable));
        if (high < low || !content_.holds(itable + image::kItableEntriesOffset, 4ull * (high - low + 1)))
            return refuse_(F::kTypes, label(t), "its interface table lists no ids or lies past the content");
        for (std::uint32_t i = 0; i <= high - low; ++i) {
            const word_t imt = loadWord(itable + image::kItableEntriesOffset + 4 * i);
            if (imt == 0) continue;
            const std::string record = label(t) + format(", interface method table of id %u", low + i);
            if (!aligned(imt, 4) || !content_.holds(imt, 4 * image::kImtFirstMethodWord))
                return refuse_(F::kTypes, record, "unaligned or outside");
            if (!tableOf(imt, t)) return refuse_(F::kTypes, record, "another class's or another id's");
            // A call finds the table by the interface's id: the table must
            // be that interface's.
            const word_t iface = loadWord(imt + 4 * image::kImtInterfaceWord);
            if (!typeRef(iface) || !image::type_is_interface(at(iface)))
                return refuse_(F::kTypes, record, "its interface word is not an interface it may name");
            if (image::interface_id(at(iface)) != low + i)
                return refuse_(F::kTypes, record,
                               typeName(iface) + format(" has id %u", image::interface_id(at(iface))));
            if (!interfaceMethods(t, imt, iface, record)) return false;
        }
        return true;
    }
    // The methods of an interface method table of class `t` for interface
    // `iface`: up to the shared-interface descriptors word 1 names, or
    // without them up to the next table; 0 for a method left out (an
    // abstract class's). A kernel interface's methods the kernel's code
    // calls: each there for an instantiable class, with the shape the
    // interface gives it.
    bool interfaceMethods(word_t t, word_t imt, word_t iface, const std::string& record) const {
        word_t end = tableEnd(imt);
        const std::uint32_t shared = loadWord(imt + 4);
        if (shared != 0) {
            if (shared % 4 != 0 || shared < 4 * image::kImtFirstMethodWord || shared > end - imt)
                return refuse_(F::kTypes, record, "its shared-interface descriptors lie outside the table");
            end = imt + shared;
        }
        const std::uint32_t words = (end - imt) / 4;
        const std::uint32_t count = words > image::kImtFirstMethodWord ? words - image::kImtFirstMethodWord : 0;
        const word_t extent = kernelType(iface) ? kernelExtent(iface) : 0;
        const std::uint32_t declared = extent != 0 ? image::extent_slots(at(extent)) : 0;
        const word_t shapes = extent != 0 ? image::extent_shapes(at(extent)) : 0;
        if (count < declared)
            return refuse_(F::kTypes, record, format("holds %u methods where the interface has %u", count, declared));
        const bool instantiable = (image::type_flags(at(t)) & image::kTypeAbstract) == 0;
        for (std::uint32_t j = 0; j < count; ++j) {
            const word_t m = loadWord(imt + 4 * (image::kImtFirstMethodWord + j));
            std::string why;
            if (m == 0) {
                if (instantiable && j < declared) why = "left out of an instantiable class";
            } else {
                why = methodFault(m, -1);
                if (why.empty())
                    why = dispatchFault(t, m, j < declared && shapes != 0 ? image::read_u8(at(shapes + j)) : -1);
            }
            if (!why.empty()) return refuse_(F::kTypes, record, format("method %u ", j) + refuse_.at(m) + ": " + why);
        }
        if (shared != 0 && !sharedMethodDescriptors(imt + shared, count, record)) return false;
        return true;
    }
    // The descriptors of a shared interface's methods, one word per method
    // after them (the proxies read each: the declared types of its result
    // and arguments, handed to KernelNatives.bind as classes, its argument
    // and primitive word counts, its signature and the transfer kinds).
    bool sharedMethodDescriptors(word_t array, std::uint32_t count, const std::string& record) const {
        if (!content_.holds(array, 4ull * count))
            return refuse_(F::kTypes, record, "its shared-interface descriptors lie past the content");
        for (std::uint32_t j = 0; j < count; ++j) {
            const word_t d = loadWord(array + 4 * j);
            const std::string where = record + format(", shared descriptor of method %u", j);
            if (!aligned(d, 4) || !content_.holds(d, image::kSharedMethodArgTypesOffset))
                return refuse_(F::kTypes, where, "unaligned or outside the content");
            const std::uint32_t n = loadWord(d + image::kSharedMethodArgCountOffset),
                                primWords = loadWord(d + image::kSharedMethodPrimWordsOffset);
            // Where the transfer kinds (the result's, then each argument's)
            // begin, after the declared argument types and the signature.
            const std::uint64_t kinds = image::kSharedMethodArgTypesOffset + 4ull * n + image::kSharedKindsAfterArgTypes;
            // A method has at most 255 argument words of either kind.
            if (n > 255 || primWords > 2 * n || !content_.holds(d, kinds + 1 + n))
                return refuse_(F::kTypes, where, format("%u arguments of %u primitive words do not fit", n, primWords));
            for (std::uint32_t a = 0; a <= n; ++a) {
                const word_t declared = loadWord(a == 0 ? d + image::kSharedMethodResultTypeOffset
                                                      : d + image::kSharedMethodArgTypesOffset + 4 * (a - 1));
                if (declared != 0 && !typeRef(declared))
                    return refuse_(F::kTypes, where, format("declared type %u is not a type it may name", a));
                const std::uint8_t kind = image::read_u8(at(d + static_cast<word_t>(kinds) + a));
                const std::uint8_t how = kind & image::kTransferKindMask;
                if (how > image::kTransferLastKind ||
                    (how == image::kTransferConvertTo && (kind >> image::kTransferClassArgumentShift) >= n))
                    return refuse_(F::kTypes, where, format("transfer kind %u of value %u", kind, a));
            }
        }
        return true;
    }
};

// The char[] objects an application's Strings may read: its own, immortal,
// in its content with all their chars.
struct CharArrays {
    const ApplicationAreas& k;
    const Area& content;
    word_t record;

    bool holds(word_t chars) const {
        return aligned(chars, 4) && content.holds(chars, memory::kArrayDataOffset) && immortalOf(chars, record) &&
               ofKernelType(chars, k.kernelCharArrayType, k.kernelTypesStart) &&
               loadWord(chars + memory::kArrayLengthOffset) <= 0x7FFFFFFFu &&
               content.holds(chars + memory::kArrayDataOffset, 2ull * loadWord(chars + memory::kArrayLengthOffset));
    }
    // Whether the offset and count of String `string` name chars of
    // `chars`, as unsigned numbers (a negative one is none).
    static bool namedBy(word_t string, word_t chars) {
        const std::uint64_t offset = loadWord(string + image::kStringOffsetField),
                            count = loadWord(string + image::kStringCountField);
        return offset + count <= loadWord(chars + memory::kArrayLengthOffset);
    }
};

// The immutable objects of an application: the linker lays them out one
// after the other from the immutables' start (the module data's name and
// the module data, the key and value tables, then the objects), each
// 4-aligned, whole words, its reference fields first. The walk finds each
// by its header and owner words and steps over it by its type's size, so
// that every object is found as laid out and none reaches past the
// immutables: Java code indexes an array up to the length its header
// gives, and reads and writes a class instance's fields by its type.
class ImmutableObjects {
public:
    ImmutableObjects(const ApplicationAreas& k, const Area& immutables, word_t record, word_t types,
                     const TypeHeaderCheck& typeHeaders, Refusal& refuse)
        : k_(k), immutables_(immutables), record_(record), types_(types), typeHeaders_(typeHeaders), refuse_(refuse) {}

    bool walk() {
        // (The range may start with the padding before the first object.)
        for (word_t p = (immutables_.start + 3) & ~3u; p < immutables_.end;) {
            word_t h = p;
            while (h + kHeaderBytes <= immutables_.end && !looksLikeHeader(h)) h += 4;
            // An object that runs into the next, or ends short of it, is the
            // one at fault: the next is found by where it ends.
            if (h + kHeaderBytes > immutables_.end)
                return refuse_(F::kImmutables, objects_.empty() ? "immutables at " + refuse_.at(p) : name(objects_.back()),
                               "no object header follows " + refuse_.at(p));
            word_t end = 0;
            if (!object(h, &end)) return false;
            const std::uint32_t refs = refBytes(h);
            if (h - p != refs) {
                if (!objects_.empty())
                    return refuse_(F::kImmutables, name(objects_.back()),
                                   "its end " + refuse_.at(p) + " is not where the next object, " + where(h) +
                                       format(", begins (%u bytes of reference fields before its header)", refs));
                return refuse_(F::kImmutables, name(h),
                               format("%u bytes before its header where it has %u of reference fields", h - p, refs));
            }
            objects_.push_back(h);
            p = end;
        }
        // A header word and owner word of the application inside another
        // object's data is an object too when the application's code names
        // it by address: it must keep within the immutables as well.
        for (word_t w = (immutables_.start + 3) & ~3u; w + kHeaderBytes <= immutables_.end; w += 4) {
            word_t end = 0;
            if (looksLikeHeader(w) && !isObject(w) && typeOf(w) != 0 && !object(w, &end)) return false;
        }
        return true;
    }

    bool isObject(word_t a) const { return std::binary_search(objects_.begin(), objects_.end(), a); }
    const std::vector<word_t>& objects() const { return objects_; }

    // The type header an immutable's header and owner words name (one of
    // the application's class or array types, or one the kernel exports
    // with instances), or 0.
    word_t typeOf(word_t h) const {
        const std::uint32_t owner = loadWord(h + memory::kOwnerOffset);
        const std::uint32_t offset = memory::header_type_offset(loadWord(h));
        if (memory::owner_has_feature_type(owner)) {
            const word_t t = types_ + offset;
            return typeHeaders_.ownInstantiableType(t) ? t : 0;
        }
        // (A type header is no immutable: Class.newInstance would make
        // objects of whatever one said.)
        const word_t t = k_.kernelTypesStart + offset;
        return t < k_.kernelConcreteTypesEnd && t != k_.kernelClassType && typeHeaders_.typeRef(t) ? t : 0;
    }

    // "immutable at +OFFSET (TYPE)", the type when its header names one.
    std::string name(word_t h) const { return "immutable " + where(h); }
    // The same without "immutable ".
    std::string where(word_t h) const {
        const word_t t = typeOf(h);
        return "at " + refuse_.at(h) + (t != 0 ? " (" + typeHeaders_.typeName(t) + ")" : "");
    }

private:
    const ApplicationAreas& k_;
    const Area& immutables_;
    word_t record_, types_;
    const TypeHeaderCheck& typeHeaders_;
    Refusal& refuse_;
    std::vector<word_t> objects_;  // headers, in address order
    // The header and owner words every object has.
    static constexpr std::uint32_t kHeaderBytes = memory::kOwnerOffset + 4;

    static const void* at(word_t a) { return to_ptr<const void>(a); }

    // An immortal object's header (top byte 0x82: in use, marked, no
    // reference words before the next) followed by the application's owner
    // word. A reference word (0, or an address of an object) never looks
    // like one.
    bool looksLikeHeader(word_t h) const {
        return (loadWord(h) & 0xFF000000u) == memory::kImmortalTopBits &&
               memory::owner_feature(loadWord(h + memory::kOwnerOffset)) == record_;
    }
    std::uint32_t refBytes(word_t h) const {
        const word_t t = typeOf(h);
        return t == 0 || image::type_is_array(at(t)) ? 0 : image::class_ref_bytes(at(t));
    }
    // The object with header `h`: its type one it may have instances of,
    // all of it inside the immutables (its end through `end`).
    bool object(word_t h, word_t* end) const {
        const word_t t = typeOf(h);
        if (t == 0) return refuse_(F::kImmutables, name(h), "its header names no type of the application or the kernel's with instances");
        if (image::type_is_array(at(t))) {
            if (!immutables_.holds(h, memory::kArrayDataOffset))
                return refuse_(F::kImmutables, name(h), "its length word lies past the immutables");
            const std::uint64_t length = loadWord(h + memory::kArrayLengthOffset);
            const std::uint64_t bytes = memory::kArrayDataOffset + arrayDataBytes(length, image::array_element(at(t)));
            if (length > 0x7FFFFFFFu || !immutables_.holds(h, bytes))
                return refuse_(F::kImmutables, name(h), format("its length %u reaches past the immutables",
                                                               static_cast<std::uint32_t>(length)));
            *end = h + static_cast<std::uint32_t>(bytes);
            return true;
        }
        const std::uint32_t refs = image::class_ref_bytes(at(t)), size = image::class_instance_size(at(t));
        if (!immutables_.holds(h - refs, size) || h < immutables_.start + refs)
            return refuse_(F::kImmutables, name(h), "its fields reach past the immutables");
        *end = h - refs + size;
        return true;
    }
};

}  // namespace

ApplicationRefusal checkInstalledApplication(const ApplicationAreas& areas) {
    namespace s = installed_struct;
    namespace ifs = installed_feature;
    namespace fr = feature_record;
    ApplicationRefusal result;
    const Area port{areas.romStart, areas.romEnd};
    Refusal refuse(result, areas.romStart, areas.romEnd);
    if (!aligned(areas.romStart, 4) || !port.holds(areas.romStart, s::kCrcTable)) {
        refuse(F::kStruct, "installed-application struct", "unaligned or larger than the area the port allocated");
        return result;
    }
    const word_t rom0 = loadWord(areas.romStart + s::kRomStart), rom1 = loadWord(areas.romStart + s::kRomEnd);
    const word_t ram0 = loadWord(areas.romStart + s::kRamStart), ram1 = loadWord(areas.romStart + s::kRamEnd);
    const word_t crcEnd = loadWord(areas.romStart + s::kCrcTableEnd);
    // The struct's own areas, within what the port allocated: the RAM end
    // the file asked for is the one its records must keep to.
    if (rom0 != areas.romStart || !port.holdsRange(rom0, rom1) || ram0 != areas.ramStart || ram1 < ram0 ||
        ram1 > areas.ramEnd || crcEnd < rom0 + s::kCrcTable || crcEnd > rom1) {
        refuse(F::kStruct, "installed-application struct", "its areas or CRC table are not within the port's");
        return result;
    }
    const Area content{crcEnd, rom1};
    const Area ram{ram0, ram1};
    Refusal named(result, content.start, content.end);

    const word_t sections = loadWord(areas.romStart + ifs::kSectionTableOffset);
    if (!aligned(sections, 4) || !content.holds(sections, 4 * (ifs::kFirstRecordWord + 1)) ||
        loadWord(sections + 4 * ifs::kRecordCountWord) == 0) {
        named(F::kSectionTable, "section table", "unaligned, outside the content or listing no record");
        return result;
    }
    named.rebase(sections);
    const word_t record = loadWord(sections + 4 * ifs::kFirstRecordWord);
    if (!aligned(record, 4) || !content.holds(record, 4 * fr::kWords)) {
        named(F::kRecord, "feature record", "unaligned or outside the content");
        return result;
    }
    auto rec = [&](std::uint32_t i) { return featureRecordWord(record, i); };

    const word_t descriptor = rec(fr::kDescriptor);
    if (!aligned(descriptor, 4) || !content.holds(descriptor, 4 * image::kFeatureDescriptorWords)) {
        named(F::kDescriptor, "feature descriptor", "unaligned or outside the content");
        return result;
    }
    auto word = [&](std::uint32_t i) { return loadWord(descriptor + 4 * i); };
    const word_t types = word(image::kFeatureTypesStart), concreteEnd = word(image::kFeatureConcreteTypesEnd),
                 typesEnd = word(image::kFeatureTypesEnd);
    const word_t imageStart = word(image::kFeatureImageStart);
    if (imageStart != 0 && !content.holds(imageStart, 1)) {
        named(F::kDescriptor, "feature descriptor", "its image start lies outside the content");
        return result;
    }
    if (!content.holdsRange(types, typesEnd) ||
        (types != typesEnd && (concreteEnd < types || concreteEnd > typesEnd)) ||
        typesEnd - types > memory::kMaxTypeOffset) {
        named(F::kDescriptor, "feature descriptor", "its type headers lie outside the content or out of order");
        return result;
    }
    if (types != typesEnd && (typesEnd - concreteEnd) % image::kAbstractHeaderSize != 0) {
        named(F::kDescriptor, "feature descriptor", "its abstract type headers are not whole 24-byte records");
        return result;
    }
    if (!content.holdsRange(word(image::kFeatureClassNamesStart), word(image::kFeatureClassNamesEnd))) {
        named(F::kDescriptor, "feature descriptor", "its class-name records lie outside the content");
        return result;
    }

    // The module data: an object of the content with its reference fields
    // below its header, the name (a byte array) among them; both the
    // application's (marking one sets its owner's flag).
    auto ownedHere = [&](word_t object) { return immortalOf(object, record); };
    const word_t data = rec(fr::kModuleData);
    const auto belowData = static_cast<std::uint32_t>(-kModuleDataNameOffset);
    if (!aligned(data, 4) || !content.holds(data - belowData, belowData + memory::kArrayLengthOffset) ||
        !ownedHere(data)) {
        named(F::kModuleData, "module data", "unaligned, outside the content or not an immortal object of the application");
        return result;
    }
    if (const word_t name = loadWord(data + static_cast<std::uint32_t>(kModuleDataNameOffset)); name != 0) {
        if (!aligned(name, 4) || !content.holds(name, memory::kArrayDataOffset) || !ownedHere(name) ||
            !content.holds(name + memory::kArrayDataOffset, loadWord(name + memory::kArrayLengthOffset))) {
            named(F::kModuleData, "module data's name", "unaligned, outside the content or not the application's");
            return result;
        }
    }

    // The class initialisers: methods of the application's content.
    const word_t clinits = rec(fr::kClinitStart), clinitsEnd = rec(fr::kClinitEnd);
    if (!content.holdsRange(clinits, clinitsEnd) || !aligned(clinits, 4) || !aligned(clinitsEnd - clinits, 4)) {
        named(F::kClinits, "class-initialiser table", "unaligned or outside the content");
        return result;
    }
    // (Their methods are checked with the type headers below.)

    // RAM: the runtime state and the five statics ranges, each inside the
    // RAM area and apart from every other.
    const word_t state = rec(fr::kRuntimeState);
    if (!aligned(state, 4) || !ram.holds(state, sizeof(FeatureRuntimeState))) {
        named(F::kRuntimeState, "feature record's runtime state", "unaligned or outside the application's RAM");
        return result;
    }
    static const char* const kStaticsNames[5] = {"1-byte statics", "2-byte statics", "4-byte statics",
                                                 "8-byte statics", "reference statics"};
    word_t starts[6] = {state}, ends[6] = {static_cast<word_t>(state + sizeof(FeatureRuntimeState))};
    for (std::uint32_t a = 0; a < 5; ++a) {
        const word_t start = rec(fr::kStaticsFirst + 2 * a), end = rec(fr::kStaticsFirst + 2 * a + 1);
        const std::uint32_t al = image::statics_alignment(static_cast<image::StaticsArea>(a));
        if (!ram.holdsRange(start, end) || !aligned(end - start, al)) {
            named(F::kStatics, kStaticsNames[a], "outside the application's RAM or not whole statics");
            return result;
        }
        if (start == end) continue;  // nothing of it is used
        if (!aligned(start, al)) {
            named(F::kStatics, kStaticsNames[a], "not aligned to their width");
            return result;
        }
        for (std::uint32_t b = 0; b <= a; ++b)
            if (start < ends[b] && starts[b] < end) {
                named(F::kStatics, kStaticsNames[a], "overlap the runtime state or other statics");
                return result;
            }
        starts[a + 1] = start;
        ends[a + 1] = end;
    }
    static_assert(fr::kRefStaticsStart == fr::kStaticsFirst + 2 * image::kStaticsREF);
    const Area refStatics{rec(fr::kRefStaticsStart), rec(fr::kRefStaticsEnd)};
    const word_t copies = rec(fr::kKernelStaticsCopies);
    // With none, the word is not followed.
    if (areas.kernelLazyStaticsBytes != 0 &&
        (!aligned(copies, 4) || !refStatics.holds(copies, areas.kernelLazyStaticsBytes))) {
        named(F::kKernelStaticsCopies, "copies of the kernel's lazy statics", "unaligned or outside the reference statics");
        return result;
    }

    if (std::string why; !applicationTablesInside(record, content.start, content.end, &why)) {
        const std::size_t colon = why.find(": ");
        named(F::kTables, why.substr(0, colon), colon == std::string::npos ? "" : why.substr(colon + 2));
        return result;
    }
    const Area immutables{word(image::kFeatureImmutablesStart), word(image::kFeatureImmutablesEnd)};
    const std::vector<Area> dataRanges = {
        {types, typesEnd},
        {clinits, clinitsEnd},
        {word(image::kFeatureClassNamesStart), word(image::kFeatureClassNamesEnd)},
        {word(image::kFeatureResourcesStart), word(image::kFeatureResourcesEnd)},
        immutables,
        {word(image::kFeatureInternStringsStart), word(image::kFeatureInternStringsEnd)},
    };
    const TypeHeaderCheck typeHeaders(areas, content, record, types, concreteEnd, typesEnd, dataRanges, named);
    if (!typeHeaders.allValid() ||
        !typeHeaders.namesValid(word(image::kFeatureClassNamesStart), word(image::kFeatureClassNamesEnd)))
        return result;
    // The class initialisers: methods of the application's content, called
    // without arguments.
    for (word_t c = clinits; c < clinitsEnd; c += 4) {
        const word_t m = loadWord(c);
        std::string why = content.holds(m, image::kFullCodeOffset) ? typeHeaders.methodFault(m, 0)
                                                                    : "not a method record of the application";
        if (!why.empty()) {
            named(F::kClinits, format("class initialiser %u ", (c - clinits) / 4) + named.at(m), why);
            return result;
        }
    }
    if (!typeHeaders.handlersValid()) return result;
    // The entry-point class: none, or one of the application's checked
    // type headers.
    if (const word_t entry = rec(fr::kEntryPointClass); entry != 0 && !typeHeaders.ownType(entry)) {
        named(F::kEntryPoint, "entry-point class " + named.at(entry), "not one of the application's type headers");
        return result;
    }

    // Interned strings: Strings over the application's shared char[], each
    // naming chars of it.
    const CharArrays charArrays{areas, content, record};
    const word_t strings = word(image::kFeatureInternStringsStart), stringsEnd = word(image::kFeatureInternStringsEnd);
    const word_t sharedChars = word(image::kFeatureSharedArray);
    if (strings != stringsEnd) {
        if (!charArrays.holds(sharedChars)) {
            named(F::kStrings, "shared char array " + named.at(sharedChars),
                  "not a char[] of the application inside the content");
            return result;
        }
        if (!aligned(strings, 4) || (stringsEnd - strings) % image::kStringRecordSize != 0) {
            named(F::kStrings, "interned strings at " + named.at(strings), "unaligned or not whole records");
            return result;
        }
        for (word_t r = strings; r < stringsEnd; r += image::kStringRecordSize) {
            const word_t string = r + image::kStringRecordObjectOffset;
            if (loadWord(r + image::kStringRecordValueOffset) != sharedChars || !immortalOf(string, record) ||
                !ofKernelType(string, areas.kernelStringType, areas.kernelTypesStart)) {
                named(F::kStrings, "interned string " + named.at(string),
                      "not an immortal java.lang.String of the application over its shared chars");
                return result;
            }
            if (!charArrays.namedBy(string, sharedChars)) {
                named(F::kStrings, "interned string " + named.at(string), "its offset and count leave its chars");
                return result;
            }
        }
    }

    // The immutable objects, found one after the other as laid out.
    ImmutableObjects objects(areas, immutables, record, types, typeHeaders, named);
    if (!objects.walk()) return result;
    // The module data and the immutable tables: objects of the walk, the
    // module data of the type the kernel's code reads it as, its name a
    // byte[], the tables arrays of references (their words are handed to
    // Java as objects: each is checked with the other references below).
    const word_t keys = word(image::kFeatureImmutableKeys), values = word(image::kFeatureImmutableValues);
    const struct {
        word_t object;
        const char* what;
    } named_objects[] = {{data, "module data"}, {keys, "immutable key table"}, {values, "immutable value table"}};
    for (const auto& n : named_objects) {
        if (n.object != 0 && !objects.isObject(n.object)) {
            named(F::kImmutables, std::string(n.what) + " " + named.at(n.object), "not an object of the immutables");
            return result;
        }
    }
    if (areas.kernelModuleDataType == 0 || objects.typeOf(data) != areas.kernelModuleDataType) {
        named(F::kModuleData, "module data",
              areas.kernelModuleDataType == 0 ? "the kernel has no yq.kf.ModuleData" : "not a yq.kf.ModuleData");
        return result;
    }
    if (const word_t name = loadWord(data + static_cast<std::uint32_t>(kModuleDataNameOffset));
        name != 0 && (!objects.isObject(name) || objects.typeOf(name) != areas.kernelByteArrayType)) {
        named(F::kModuleData, "module data's name", "not a byte[] of the immutables");
        return result;
    }
    for (const word_t table : {keys, values}) {
        const word_t type = table != 0 ? objects.typeOf(table) : 0;
        if (table != 0 && (!image::type_is_array(to_ptr<const void>(type)) ||
                           memory::is_primitive_element(image::array_element(to_ptr<const void>(type))))) {
            named(F::kImmutables, (table == keys ? "immutable key table " : "immutable value table ") + named.at(table),
                  "not an array of references");
            return result;
        }
    }
    // What Java code and the collector read of each immutable as an
    // object: a String's chars; the references of every object. Each
    // reference is null, an object of the application's immutables, one of
    // its interned strings, its shared char[] or a type header it may
    // name (the linker lets an application's immutables name no object of
    // the kernel's).
    auto objectRef = [&](word_t v) {
        return v == 0 || objects.isObject(v) || internedString({strings, stringsEnd}, v) ||
               (v == sharedChars && strings != stringsEnd) || typeHeaders.typeRef(v);
    };
    for (const word_t h : objects.objects()) {
        const word_t type = objects.typeOf(h);
        const void* t = to_ptr<const void>(type);
        if (type == areas.kernelStringType) {
            const word_t value = loadWord(h + static_cast<std::uint32_t>(image::kStringValueField));
            if (!charArrays.holds(value) || !charArrays.namedBy(h, value)) {
                named(F::kStrings, objects.name(h), "its value is not a char[] of the application holding its chars");
                return result;
            }
        }
        word_t refs = h, refsEnd = h;
        if (image::type_is_array(t)) {
            if (memory::is_primitive_element(image::array_element(t))) continue;
            refs = h + memory::kArrayDataOffset;
            refsEnd = refs + 4 * loadWord(h + memory::kArrayLengthOffset);
        } else {
            refs = h - image::class_ref_bytes(t);
        }
        for (word_t r = refs; r < refsEnd; r += 4) {
            if (!objectRef(loadWord(r))) {
                named(F::kImmutables, objects.name(h),
                      format("reference at %+d names no object it may name", static_cast<int>(r - h)));
                return result;
            }
        }
    }
    return result;
}

}  // namespace tarvelo
