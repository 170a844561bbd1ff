// Type graph resolution and the layout of fields, statics and dispatch.
#include <algorithm>
#include <functional>
#include <set>

#include "tools/imagelink/link_context.h"
#include "vm/model/image_format.h"
#include "vm/model/object_header.h"
#include "vm/model/type_record.h"

namespace tarvelo::imagelink {

namespace {

// Links each class to its superclass (java.lang.Object when none is named) and each type to its
// named interfaces. It then computes the depths and the closed interface lists that the later
// layout passes read, and gives each array of references its element type. A name that does not
// resolve, a superclass that is not a class, an interface that is not one, a duplicate interface
// or a cycle all stop the link through fail.
void resolve_supers(LinkContext& ctx) {
    Type* object = ctx.object_type();
    const SourceLocation image = ctx.program.whole_image();
    if (!object)
        fail(image, "the image defines no java.lang.Object (an image starts with .include \"runtime.tvi\")");
    if (!ctx.class_type()) fail(image, "the image defines no java.lang.Class");
    if (!object->is_class() || !object->super_name.empty())
        fail(object->where, "java.lang.Object is a class without a superclass");
    for (Type* t : ctx.all_types()) {
        // Array types take no superclass or interface names from here; only their element type is
        // set, at the end.
        if (t->is_array()) continue;
        if (t->is_class() && t != object) {
            const std::string sn = t->super_name.empty() ? names::kObject : t->super_name;
            Type* s = ctx.type_or_fail(sn, t->where);
            if (!s->is_class()) fail(t->where, t->name + " extends " + sn + ", which is not a class");
            t->super = s;
        }
        for (const std::string& in : t->interface_names) {
            Type* i = ctx.type_or_fail(in, t->where);
            if (!i->is_interface()) fail(t->where, t->name + ": " + in + " is not an interface");
            if (std::find(t->interfaces.begin(), t->interfaces.end(), i) != t->interfaces.end())
                fail(t->where, t->name + " names " + in + " twice");
            t->interfaces.push_back(i);
        }
    }
    // Class depths, refusing cycles.
    for (Type* t : ctx.all_types()) {
        if (!t->is_class()) continue;
        int depth = 0;
        for (Type* s = t->super; s; s = s->super) {
            if (++depth > 255 || s == t) fail(t->where, "the superclasses of " + t->name + " form a cycle");
        }
        t->depth = depth;
    }
    // Interface depths and super-interface closures, refusing cycles.
    std::map<Type*, int> state;  // 1 visiting, 2 done
    std::function<void(Type*)> visit = [&](Type* i) {
        if (state[i] == 2) return;
        if (state[i] == 1) fail(i->where, "the super-interfaces of " + i->name + " form a cycle");
        state[i] = 1;
        int depth = 0;
        std::vector<Type*> all;
        auto add = [&](Type* x) { if (std::find(all.begin(), all.end(), x) == all.end()) all.push_back(x); };
        for (Type* s : i->interfaces) {
            visit(s);
            depth = std::max(depth, s->depth + 1);
            add(s);
            for (Type* ss : s->all_interfaces) add(ss);
        }
        i->depth = depth;
        i->all_interfaces = std::move(all);
        state[i] = 2;
    };
    for (Type* t : ctx.all_types())
        if (t->is_interface()) visit(t);
    // Interfaces implemented by each class, all of them, superclass ones first.
    std::vector<Type*> classes;
    for (Type* t : ctx.all_types()) if (t->is_class()) classes.push_back(t);
    // Ordering by depth puts every superclass before its subclasses, so c->super->all_interfaces
    // is final when c copies it.
    std::sort(classes.begin(), classes.end(), [](Type* a, Type* b) { return a->depth < b->depth; });
    for (Type* c : classes) {
        // Starting from the superclass's list keeps inherited interfaces first and in the
        // superclass's order; the add lambda drops repeats.
        std::vector<Type*> all = c->super ? c->super->all_interfaces : std::vector<Type*>{};
        auto add = [&](Type* i) { if (std::find(all.begin(), all.end(), i) == all.end()) all.push_back(i); };
        for (Type* i : c->interfaces) {
            add(i);
            for (Type* s : i->all_interfaces) add(s);
        }
        c->all_interfaces = all;
    }
    for (Type* t : ctx.all_types()) {
        if (!t->is_array()) continue;
        const JavaType e = t->array_type.element();
        // Arrays of primitives keep no element type; the type headers write a primitive code for
        // them instead.
        if (e.is_ref()) t->element_type = ctx.type_for(e, t->where);
    }
}

// Rounds v up to a multiple of a, which must not be 0: align_up(9, 4) is 12 and align_up(8, 4) is
// 8.
std::uint32_t align_up(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// Reference fields take 4-byte words at negative offsets (-4, -8, ...), continuing below the
// superclass's words. Primitive fields start at the superclass's prim_end, or at 8 for a root
// class. The superclass must already be laid out, which is why layout_types orders classes by
// depth.
void layout_instance_fields(Type* c) {
    const Type* s = c->super;
    std::uint32_t ref_bytes = s ? s->ref_bytes : 0;
    const std::uint32_t base = s ? s->prim_end : 8;
    // Only this class's own fields are recorded; the inherited range is kept out by the
    // comparisons with base and with the superclass's ref_bytes.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> used;  // [start, end) of own primitive fields
    std::set<std::int32_t> used_refs;
    auto overlaps = [&](std::uint32_t a, std::uint32_t b) {
        for (auto& u : used) if (a < u.second && u.first < b) return true;
        return false;
    };
    // Pinned fields first, then the others in declaration order.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& fp : c->fields) {
            Field* f = fp.get();
            if (f->is_static || f->pinned.has_value() != (pass == 0)) continue;
            if (f->type.is_ref()) {
                std::int32_t off;
                if (f->pinned) {
                    off = *f->pinned;
                    if (off >= 0 || off % 4) fail(f->where, "a reference field lies below the header: 'at -4', 'at -8', ...");
                    // A superclass holding 8 reference bytes owns -4 and -8, so a pinned reference
                    // in the subclass must lie at -12 or lower.
                    if (static_cast<std::uint32_t>(-off) <= (s ? s->ref_bytes : 0))
                        fail(f->where, "field '" + f->name + "' overlaps a field of the superclass");
                } else {
                    // The first free word below the inherited ones. It steps further down past
                    // words that pinned or earlier fields have taken.
                    off = -static_cast<std::int32_t>((s ? s->ref_bytes : 0) + 4);
                    while (used_refs.count(off)) off -= 4;
                }
                if (used_refs.count(off)) fail(f->where, "field '" + f->name + "' overlaps another field");
                used_refs.insert(off);
                f->offset = off;
                ref_bytes = std::max(ref_bytes, static_cast<std::uint32_t>(-off));
            } else {
                const std::uint32_t size = f->type.storage_size();
                // Alignment is capped at 4, so an 8-byte field placed after a 2-byte field ending
                // at 10 goes to 12.
                const std::uint32_t align = std::min<std::uint32_t>(size, 4);
                std::uint32_t off;
                if (f->pinned) {
                    if (*f->pinned < 8) fail(f->where, "a primitive field lies at 8 or above");
                    off = static_cast<std::uint32_t>(*f->pinned);
                    if (off % align) fail(f->where, "field '" + f->name + "' is not aligned to its size");
                    if (off < base) fail(f->where, "field '" + f->name + "' overlaps a field of the superclass");
                    if (overlaps(off, off + size)) fail(f->where, "field '" + f->name + "' overlaps another field");
                } else {
                    off = align_up(base, align);
                    while (overlaps(off, off + size)) off = align_up(off + 1, align);
                }
                used.emplace_back(off, off + size);
                f->offset = static_cast<std::int32_t>(off);
            }
        }
    }
    // Reference fields must fill the words below the header without holes.
    for (std::int32_t off = -4; -off <= static_cast<std::int32_t>(ref_bytes); off -= 4) {
        const bool inherited = s && static_cast<std::uint32_t>(-off) <= s->ref_bytes;
        if (!inherited && !used_refs.count(off))
            fail(c->where, c->name + ": no reference field at " + std::to_string(off) + " below the header");
    }
    std::uint32_t end = base;
    for (auto& u : used) end = std::max(end, u.second);
    c->ref_bytes = ref_bytes;
    c->prim_end = end;
    // Reference bytes plus the primitive end rounded to 4. This counts offsets 0 to 8, where no
    // field may lie. A root class with one reference and one int comes to 4 + 12 = 16.
    c->instance_size = ref_bytes + align_up(end, 4);
    // The type header stores the instance size as a u16.
    if (c->instance_size > 0xFFFF) fail(c->where, c->name + " is too large (" + std::to_string(c->instance_size) + " bytes)");
    // An object's header counts the reference words before the next block
    // of the heap in five bits: the heap's walks find its header by them.
    constexpr std::uint32_t max_ref_words = memory::kNextRefWordsMask >> memory::kNextRefWordsShift;
    // The cap comes from the width of the header field named by the mask, so the reference words
    // must fit in it.
    if (ref_bytes > 4 * max_ref_words)
        fail(c->where, c->name + " has " + std::to_string(ref_bytes / 4) + " reference fields, more than the " +
                           std::to_string(max_ref_words) + " an object may have");
}

// Gives every static field a symbol unique across the image. Lazy statics are set aside in
// lazy_statics and given no statics area. The others are grouped by storage size: references go to
// the REF area, sizes 1, 2 and 8 to their own areas, and any other size to the 4-byte area.
void layout_statics(LinkContext& ctx) {
    std::set<std::string> used_symbols;
    for (Type* t : ctx.all_types()) {
        for (auto& fp : t->fields) {
            Field* f = fp.get();
            if (!f->is_static) continue;
            std::string sym = "_java_S" + mangle(t->name) + "__" + mangle(f->name);
            // When two fields mangle to the same symbol, the second gets a suffix _2, the next _3,
            // and so on.
            for (int k = 2; used_symbols.count(sym); ++k) sym = "_java_S" + mangle(t->name) + "__" + mangle(f->name) + "_" + std::to_string(k);
            used_symbols.insert(sym);
            f->symbol = sym;
            if (f->lazy) {
                ctx.lazy_statics.push_back(f);
                continue;
            }
            image::StaticsArea area = image::kStaticsREF;
            if (!f->type.is_ref()) {
                switch (f->type.storage_size()) {
                    case 1: area = image::kStaticsBT1; break;
                    case 2: area = image::kStaticsBT2; break;
                    case 8: area = image::kStaticsBT8; break;
                    default: area = image::kStaticsBT4; break;
                }
            }
            ctx.statics[area].push_back(f);
        }
    }
}

// The owner is ignored, so a subclass method with the same name and descriptor matches the
// inherited one.
bool same_signature(const Method* a, const Method* b) { return a->name == b->name && a->descriptor() == b->descriptor(); }

// Each class's table starts as a copy of its superclass's; depth order (stable, so ties keep link
// order) makes that copy final. Object's table begins with the four fixed slots in the listed
// order. A virtual method with an inherited signature replaces that slot and keeps its index; a
// new one is appended.
void layout_vtables(LinkContext& ctx) {
    Type* object = ctx.object_type();
    static const char* object_slots[4][2] = {
        {"clone", "()Ljava.lang.Object;"}, {"equals", "(Ljava.lang.Object;)Z"},
        {"hashCode", "()I"}, {"toString", "()Ljava.lang.String;"},
    };
    std::vector<Type*> classes;
    for (Type* t : ctx.all_types()) if (t->is_class()) classes.push_back(t);
    std::stable_sort(classes.begin(), classes.end(), [](Type* a, Type* b) { return a->depth < b->depth; });
    for (Type* c : classes) {
        std::vector<Method*> vt = c->super ? c->super->vtable : std::vector<Method*>{};
        if (c == object) {
            for (auto& slot : object_slots) {
                Method* m = object->find_method(slot[0], slot[1]);
                if (!m || !m->is_virtual())
                    fail(object->where, std::string("java.lang.Object must declare the virtual method ") + slot[0] + slot[1]);
                vt.push_back(m);
            }
        }
        for (auto& mp : c->methods) {
            Method* m = mp.get();
            if (!m->is_virtual()) continue;
            auto it = std::find_if(vt.begin(), vt.end(), [&](Method* v) { return same_signature(v, m); });
            if (it != vt.end()) {
                // Only a final method inherited from another class is protected; a slot already
                // holding c's own method is simply replaced.
                if ((*it)->is_final && (*it)->owner != c)
                    fail(m->where, m->name + " overrides a final method of " + (*it)->owner->name);
                *it = m;
            } else {
                vt.push_back(m);
            }
        }
        if (vt.size() > 0x7FFF) fail(c->where, c->name + " has too many virtual methods");
        // Only the methods c owns get their slot here; inherited ones keep the index they got in
        // their own class, which is the same position.
        for (std::size_t i = 0; i < vt.size(); ++i)
            if (vt[i]->owner == c) vt[i]->vtable_slot = static_cast<int>(i);
        c->vtable = std::move(vt);
        // A concrete class fails when any slot still holds an abstract method, whether inherited
        // or its own.
        if (!c->is_abstract) {
            for (Method* m : c->vtable)
                if (m->is_abstract)
                    fail(c->where, c->name + " does not implement " + m->display_name());
        }
    }
    // Interface methods: position in their interface.
    for (Type* t : ctx.all_types()) {
        if (!t->is_interface()) continue;
        for (auto& mp : t->methods) {
            if (mp->is_static) continue;
            // The index counts only the interface's own non-static methods, in declaration order,
            // and never those of its super-interfaces.
            mp->interface_index = static_cast<int>(t->interface_methods.size());
            t->interface_methods.push_back(mp.get());
        }
    }
    // Every concrete class implements every method of its interfaces.
    for (Type* c : classes) {
        if (c->is_abstract) continue;
        for (Type* i : c->all_interfaces)
            for (Method* im : i->interface_methods) {
                auto it = std::find_if(c->vtable.begin(), c->vtable.end(), [&](Method* v) { return same_signature(v, im); });
                if (it == c->vtable.end() || (*it)->is_abstract)
                    fail(c->where, c->name + " does not implement " + im->display_name());
            }
    }
}

// Interface ids: no class may implement two interfaces with the same id.
// Greedy colouring of the interfaces that meet in some class.
void assign_interface_ids(LinkContext& ctx) {
    std::vector<Type*> interfaces;
    for (Type* t : ctx.all_types()) if (t->is_interface()) interfaces.push_back(t);
    std::map<Type*, std::set<Type*>> conflicts;
    for (Type* t : ctx.all_types()) {
        if (!t->is_class()) continue;
        for (Type* a : t->all_interfaces)
            for (Type* b : t->all_interfaces)
                if (a != b) conflicts[a].insert(b);
    }
    for (Type* i : interfaces) {
        std::set<int> taken;
        for (Type* o : conflicts[i]) if (o->interface_id >= 0) taken.insert(o->interface_id);
        int id = 0;
        while (taken.count(id)) ++id;
        // The interface record stores the id as a u16.
        if (id > 0xFFFF) fail(i->where, "too many interfaces");
        i->interface_id = id;
    }
}

// Arrays carry only the array flag, interfaces are always marked abstract, and classes take the
// constructor flags from a declared ()V constructor as well as from the type's own private_ctor
// and public_ctor settings.
void compute_flags(LinkContext& ctx) {
    for (Type* t : ctx.all_types()) {
        std::uint8_t f = 0;
        if (t->is_array()) {
            f = image::kTypeArray;
        } else if (t->is_interface()) {
            f = image::kTypeInterface | image::kTypeAbstract;
        } else {
            if (t->is_abstract) f |= image::kTypeAbstract;
            if (Method* ctor = t->find_method("<init>", "()V")) {
                if (ctor->is_private) f |= image::kTypePrivateCtor;
                if (ctor->is_public) f |= image::kTypePublicCtor;
            }
            if (t->private_ctor) f |= image::kTypePrivateCtor;
            if (t->public_ctor) f |= image::kTypePublicCtor;
        }
        if (t->exported) f |= image::kTypeExported;
        t->flags = f;
        t->symbol = "_java_" + type_symbol_part(t->is_array() ? t->array_type : class_type(t->name));
    }
    ctx.mark_laid_out();
}

}  // namespace

// The pass order matters: resolve_supers sets super, depth and the interface lists that every
// later pass reads. Instance fields are laid out parent first, vtables copy the superclass's
// finished table, interface ids need the closed interface lists, and flags come last, before the
// context is marked laid out.
void layout_types(LinkContext& ctx) {
    // Array types the virtual machine and the image records need.
    if (ctx.string_type()) {
        ctx.find_type("[Ljava.lang.String;");
    }
    ctx.find_type("[Ljava.lang.Object;");
    ctx.find_type("[C");
    ctx.find_type("[I");
    // The element of every reference array must name a known type, including the arrays looked up
    // just above.
    for (Type* t : ctx.all_types())
        if (t->is_array() && t->array_type.element().is_ref() && !ctx.find_type(t->array_type.element().type_name()))
            fail(t->where, "unknown element type of " + t->name);
    resolve_supers(ctx);
    std::vector<Type*> classes;
    for (Type* t : ctx.all_types()) if (t->is_class()) classes.push_back(t);
    std::stable_sort(classes.begin(), classes.end(), [](Type* a, Type* b) { return a->depth < b->depth; });
    for (Type* c : classes) layout_instance_fields(c);
    // Interfaces hold no instances, so any instance field in one is refused.
    for (Type* t : ctx.all_types())
        if (t->is_interface())
            for (auto& f : t->fields)
                if (!f->is_static) fail(f->where, "interface fields are static");
    layout_statics(ctx);
    layout_vtables(ctx);
    assign_interface_ids(ctx);
    compute_flags(ctx);
}

// Returns one entry per method of i, in interface_index order: the non-abstract vtable method with
// the same signature, or null when c has none or only an abstract one.
std::vector<Method*> interface_method_table(const Type& c, const Type& i) {
    std::vector<Method*> out;
    for (Method* im : i.interface_methods) {
        Method* impl = nullptr;
        for (Method* v : c.vtable)
            if (same_signature(v, im)) impl = v->is_abstract ? nullptr : v;
        out.push_back(impl);
    }
    return out;
}

}  // namespace tarvelo::imagelink
