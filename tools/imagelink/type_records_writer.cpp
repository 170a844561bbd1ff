/*
 * Lays out and writes a module's type headers and the tables they point to. The constructor sorts
 * the module's types into instantiable classes, arrays and the rest (abstract classes and
 * interfaces); place() gives each header its offset in that order, and write_type_headers() must
 * then write them at exactly those offsets. Header words that point to tables are written as
 * deferred refs reading maps that only write_dispatch_tables() fills, which is why headers can
 * precede their tables. With share_tables_, table() returns the earlier copy of any table whose
 * content key matches.
 */
#include "tools/imagelink/type_records_writer.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "tools/imagelink/link_error.h"
#include "tools/imagelink/shared_interface_layout.h"
#include "vm/model/type_record.h"

namespace tarvelo::imagelink {

// own_ lets write_shared_descriptors tell whether a proxy class belongs to this module.
TypeRecordsWriter::TypeRecordsWriter(LinkContext& ctx, ModuleOutput& out, const std::vector<Type*>& types,
                                     bool share_tables)
    : ctx_(ctx), out_(out), share_tables_(share_tables), types_(types), own_(types.begin(), types.end()) {
    for (Type* t : types_) {
        if (t->is_array()) arrays_.push_back(t);
        else if (t->is_class() && !t->is_abstract) classes_.push_back(t);
        else abstracts_.push_back(t);
    }
}

// Classes take a full slot each, arrays a slot each except the last, which takes only a header,
// and the rest take abstract headers. With two classes and two arrays, the offsets are start,
// start+C, start+2C and start+2C+A, where C and A are the class and array slot sizes.
std::uint32_t TypeRecordsWriter::place() {
    out_.align(image::kRomAlignment);
    types_start_ = out_.pos();
    std::uint32_t off = types_start_;
    for (Type* t : classes_) { t->offset = off; off += image::kClassSlotSize; }
    for (std::size_t i = 0; i < arrays_.size(); ++i) {
        arrays_[i]->offset = off;
        off += i + 1 == arrays_.size() ? image::kArrayTypeHeaderSize : image::kArrayTypeSlotSize;
    }
    for (Type* t : abstracts_) { t->offset = off; off += image::kAbstractHeaderSize; }
    return off;
}

void TypeRecordsWriter::write_common(Type* t) {
    // This catches any drift between the sizes place() assumed and the bytes actually written.
    if (out_.pos() != t->offset) fail(t->where, "internal: type header misplaced");
    out_.object_header(ctx_.class_type(), t->where);
    out_.name_record_word(t);
    out_.u8(t->flags);
}

void TypeRecordsWriter::write_type_headers() {
    for (Type* t : classes_) {
        write_common(t);
        out_.u8(static_cast<std::uint32_t>(t->depth));
        out_.u16(0);
        out_.ref([this, t] { return hierarchy_.at(t); });
        // A class without interfaces gets 0 here; write_interface_tables writes no table for it.
        if (t->all_interfaces.empty()) out_.u32(0);
        else out_.ref([this, t] { return itables_.at(t); });
        out_.ref([this, t] { return vtables_.at(t); });
        out_.u16(t->instance_size);
        out_.u16(t->ref_bytes);
        if (Method* ctor = t->find_method("<init>", "()V")) out_.method_word(ctor, t->where);
        else out_.u32(0);
        // This pads the header to the slot size that place() reserved.
        out_.zeros(image::kClassSlotSize - image::kClassHeaderSize);
    }
    for (std::size_t i = 0; i < arrays_.size(); ++i) {
        Type* t = arrays_[i];
        write_common(t);
        out_.zeros(3);
        if (const std::uint32_t code = t->array_type.primitive_code()) out_.u32(code);
        else out_.type_word(t->element_type, t->where);
        // The last array gets no padding, matching the header-only size that place() gave it.
        if (i + 1 != arrays_.size()) out_.zeros(image::kArrayTypeSlotSize - image::kArrayTypeHeaderSize);
    }
    concrete_end_ = out_.pos();
    for (Type* t : abstracts_) {
        write_common(t);
        out_.u8(static_cast<std::uint32_t>(t->depth));
        if (t->is_interface()) {
            // assign_interface_ids keeps ids at or below 0xFFFF, so the value fits this u16.
            out_.u16(static_cast<std::uint32_t>(t->interface_id));
            if (t->all_interfaces.empty()) out_.u32(0);
            else out_.ref([this, t] { return supers_.at(t); });
            if (t->shared) out_.ref([this, t] { return shared_.at(t); });
            else out_.u32(0);
        } else {
            out_.u16(0);
            out_.ref([this, t] { return hierarchy_.at(t); });
            if (t->all_interfaces.empty()) out_.u32(0);
            else out_.ref([this, t] { return itables_.at(t); });
        }
    }
    types_end_ = out_.pos();
}

void TypeRecordsWriter::write_slot_shapes() {
    for (const Type* t : abstracts_) {
        // One byte per vtable slot of an abstract class, or per method of an interface, in slot or
        // interface_index order.
        slot_shapes_[t] = out_.pos();
        for (const Method* m : t->is_interface() ? t->interface_methods : t->vtable)
            out_.u8(static_cast<std::uint32_t>(m->ref_arg_words()) |
                    (m->returns_ref() ? image::kSlotShapeReturnsRef : 0u));
    }
}

void TypeRecordsWriter::write_type_extents() {
    // Same order as the headers, 12 bytes per type. Abstract classes also report size and
    // reference bytes, because cls is true for them. Instantiable classes and arrays have no
    // slot_shapes_ entry, so they get 0.
    for (const std::vector<Type*>* kind : {&classes_, &arrays_, &abstracts_}) {
        for (const Type* t : *kind) {
            const bool cls = t->is_class();
            out_.u16(cls ? t->instance_size : 0);
            out_.u16(cls ? t->ref_bytes : 0);
            out_.u16(static_cast<std::uint32_t>(cls                ? t->vtable.size()
                                                : t->is_interface() ? t->interface_methods.size()
                                                                    : 0));
            out_.u16(0);
            if (auto it = slot_shapes_.find(t); it != slot_shapes_.end()) out_.ref([at = it->second] { return at; });
            else out_.u32(0);
        }
    }
}

// Descriptors of the shared interfaces the module declares or its classes
// implement (an application copies a kernel's: only the kernel's exported
// items are reachable from it).
void TypeRecordsWriter::write_shared_descriptors() {
    // Shared interfaces this module declares, plus those its classes implement even when the
    // interface belongs to a kernel.
    std::set<const Type*> wanted;
    for (Type* t : types_) {
        if (t->is_interface() && t->shared) wanted.insert(t);
        if (t->is_class())
            for (Type* i : t->all_interfaces) if (i->shared) wanted.insert(i);
    }
    const SharedRecordSink sink{
        [this] { return out_.pos(); }, [this](std::uint32_t v) { out_.u8(v); }, [this](std::uint32_t v) { out_.u32(v); },
        [this](const JavaType& jt, const Method& m) {
            // A declared reference type is never 0: the proxy instruction
            // tells references from primitives by it.
            if (jt.is_ref()) out_.type_word(ctx_.type_for(jt, m.where), m.where);
            else out_.u32(0);
        },
        [this](const Type& i) {
            // A kernel interface's proxy class stays the kernel's own.
            const Type* proxy = ctx_.find_type(proxy_class_name(i.name));
            // A proxy class this module does not own is written as 0.
            if (proxy && own_.count(proxy)) out_.type_word(proxy, i.where);
            else out_.u32(0);
        }};
    // Walking all_types instead of the pointer-ordered set writes the descriptors in link order.
    for (Type* t : ctx_.all_types())
        if (wanted.count(t)) shared_[t] = write_shared_records(*t, sink, shared_methods_);
}

// Hierarchy tables: a class's superclasses from the root down. Sharing, a
// class's table lies in the storage of a longer one that starts with it.
void TypeRecordsWriter::write_hierarchies() {
    std::vector<Type*> with_hierarchy;
    for (Type* t : types_) if (t->is_class()) with_hierarchy.push_back(t);
    if (share_tables_)
        std::stable_sort(with_hierarchy.begin(), with_hierarchy.end(), [](Type* a, Type* b) { return a->depth > b->depth; });
    std::map<std::vector<const Type*>, std::uint32_t> prefixes;
    for (Type* t : with_hierarchy) {
        std::vector<const Type*> chain;
        // The chain runs from the root down and excludes t: C extends B extends Object gives
        // [Object, B], and Object gives an empty chain with no words.
        for (const Type* s = t->super; s; s = s->super) chain.insert(chain.begin(), s);
        auto it = prefixes.find(chain);
        if (it != prefixes.end()) { hierarchy_[t] = it->second; continue; }
        const std::uint32_t at = out_.pos();
        for (const Type* s : chain) out_.type_word(s, t->where);
        if (share_tables_)
            for (std::size_t n = 0; n <= chain.size(); ++n)
                prefixes.emplace(std::vector<const Type*>(chain.begin(), chain.begin() + static_cast<long>(n)), at);
        hierarchy_[t] = at;
    }
}

void TypeRecordsWriter::write_dispatch_tables() {
    out_.align(4);
    write_shared_descriptors();
    // Virtual method tables of the classes with instances.
    for (Type* t : classes_) {
        // The leading tag keeps tables of different kinds apart when their pointer lists happen to
        // match.
        std::vector<const void*> key{"vtable"};
        for (Method* m : t->vtable) key.push_back(m);
        vtables_[t] = table(key, [&] {
            for (Method* m : t->vtable) out_.method_word(m, t->where);
        });
    }
    write_hierarchies();
    write_interface_tables();
    // Super-interface tables.
    for (Type* t : abstracts_) {
        // An interface without super-interfaces gets no table; its header already holds 0.
        if (!t->is_interface() || t->all_interfaces.empty()) continue;
        std::vector<const void*> key{"supers"};
        for (Type* s : t->all_interfaces) key.push_back(s);
        supers_[t] = table(key, [&] {
            out_.u32(static_cast<std::uint32_t>(t->all_interfaces.size()));
            for (Type* s : t->all_interfaces) out_.type_word(s, t->where);
        });
    }
}

// A class's interface method table for each of its interfaces (the
// interface, the offset of the shared method descriptors or 0, the
// methods, the descriptors), then its interface table: the lowest and
// highest interface id and a word per id between.
void TypeRecordsWriter::write_interface_tables() {
    for (Type* t : types_) {
        if (!t->is_class() || t->all_interfaces.empty()) continue;
        // The interface table covers ids lo..hi; ids between that the class does not implement
        // stay 0.
        int lo = std::numeric_limits<int>::max(), hi = -1;
        for (Type* i : t->all_interfaces) { lo = std::min(lo, i->interface_id); hi = std::max(hi, i->interface_id); }
        std::vector<std::uint32_t> imts(static_cast<std::size_t>(hi - lo + 1), 0);
        for (Type* i : t->all_interfaces) {
            const std::vector<Method*> ms = interface_method_table(*t, *i);
            std::vector<const void*> key{"imt", i};
            for (Method* m : ms) key.push_back(m);
            imts[static_cast<std::size_t>(i->interface_id - lo)] = table(key, [&] {
                out_.type_word(i, t->where);
                // With shared descriptors, this word is the distance from the table start to the
                // descriptors: a type word, this word and one word per method, so 3 methods give
                // 20.
                out_.u32(i->shared ? 8 + 4 * static_cast<std::uint32_t>(ms.size()) : 0);
                for (Method* m : ms) {
                    if (m) out_.method_word(m, t->where);
                    else out_.u32(0);
                }
                if (i->shared)
                    for (Method* im : i->interface_methods) out_.ref([this, im] { return shared_methods_.at(im); });
            });
        }
        std::vector<const void*> key{"itable"};
        // lo and hi stay out of the key. Each nonzero entry is an interface method table whose key
        // includes its interface, so equal keys imply the same interfaces and therefore the same
        // range.
        for (std::uint32_t v : imts) key.push_back(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(v) + 1));
        itables_[t] = table(key, [&] {
            out_.u16(static_cast<std::uint32_t>(lo));
            out_.u16(static_cast<std::uint32_t>(hi));
            for (std::uint32_t v : imts) {
                if (v) out_.ref([v] { return v; });
                else out_.u32(0);
            }
        });
    }
}

// Writes a table where it is, or, sharing, finds the one written before
// with the same key.
std::uint32_t TypeRecordsWriter::table(const std::vector<const void*>& key, const std::function<void()>& write) {
    // Without sharing, every call writes, and tables_ stays empty.
    if (share_tables_) {
        auto it = tables_.find(key);
        if (it != tables_.end()) return it->second;
    }
    const std::uint32_t at = out_.pos();
    write();
    if (share_tables_) tables_[key] = at;
    return at;
}

}  // namespace tarvelo::imagelink
