/*
 * Decides whether a value of type source may be stored where type target is expected, answering 1
 * or 0. isAssignable strips matching array dimensions first, then picks a case by whether each
 * side is an interface, an array or a class. Its interface cases go to hierarchyContains, which
 * scans an interface's super table, and interfaceTest, which reads a class's interface table.
 */
#include "vm/model/type_tests.h"

#include "vm/model/object_header.h"
#include "vm/model/type_record.h"

namespace tarvelo {

namespace {

// The most dimensions an array type can have, as in the class-file format.
constexpr int kMaxArrayDimensions = 255;

const void* T(word_t type) { return to_ptr<const void>(type); }
bool isArray(word_t t) { return image::type_is_array(T(t)); }
bool isInterface(word_t t) { return image::type_is_interface(T(t)); }
std::uint8_t depth(word_t t) { return image::type_depth(T(t)); }
std::uint32_t wordAt(word_t addr) { return *to_ptr<const std::uint32_t>(addr); }

}  // namespace

int VMJProcessor::hierarchyContains(word_t iface, word_t other) {
    word_t supers = image::interface_supers(T(iface));
    if (supers == 0) return 0;
    const auto* table = to_ptr<const std::uint32_t>(supers);
    // table[0] holds the count and the entries sit at 1..count, so the scan never reads table[0]
    // as an entry.
    for (std::uint32_t i = table[0]; i > 0; --i) {
        if (table[i] == other) return 1;
    }
    return 0;
}

int VMJProcessor::interfaceTest(word_t klass, word_t iface) {
    word_t itable = image::class_interface_table(T(klass));
    if (itable == 0) return 0;
    std::uint16_t low = image::itable_low(T(itable));
    std::uint16_t high = image::itable_high(T(itable));
    std::uint16_t id = image::interface_id(T(iface));
    // The interface table only covers ids low..high. With low 3 and id 5, the entry read is the
    // third word past kItableEntriesOffset.
    if (id < low || id > high) return 0;
    word_t imt = wordAt(itable + image::kItableEntriesOffset + 4u * (id - low));
    if (imt == 0) return 0;
    // A filled slot counts only if its method table names this very interface.
    return wordAt(imt + 4u * image::kImtInterfaceWord) == iface ? 1 : 0;
}

int VMJProcessor::isAssignable(word_t source, word_t target) {
    word_t s = source;
    word_t t = target;
    // Each turn strips one array dimension from both types; no array type
    // has more than 255, so a longer descent is a malformed (cyclic)
    // element chain.
    for (int turn = 0; turn <= kMaxArrayDimensions; ++turn) {
        if (s == t) return 1;
        if (isArray(s)) {
            // An array goes into a non-array target only when that target is a class at depth 0.
            if (!isArray(t)) return !isInterface(t) && depth(t) == 0 ? 1 : 0;
            word_t es = image::array_element(T(s));
            word_t et = image::array_element(T(t));
            // Primitive element types never widen: both sides need the same element.
            if (memory::is_primitive_element(es) || memory::is_primitive_element(et)) {
                return es == et ? 1 : 0;
            }
            s = es;
            t = et;
            continue;
        }
        if (isInterface(s)) {
            if (isInterface(t)) return hierarchyContains(s, t);
            if (isArray(t)) return 0;
            return depth(t) == 0 ? 1 : 0;
        }
        if (isInterface(t)) return interfaceTest(s, t);
        if (isArray(t)) return 0;
        std::uint8_t dt = depth(t);
        // A target at the same or a greater depth than a different class cannot be its ancestor.
        if (dt >= depth(s)) return 0;
        word_t hierarchy = image::class_hierarchy(T(s));
        // The hierarchy array is indexed by depth. For a target at depth 1, the word at hierarchy
        // + 4 must be the target.
        return hierarchy != 0 && wordAt(hierarchy + 4u * dt) == t ? 1 : 0;
    }
    return 0;
}

}  // namespace tarvelo
