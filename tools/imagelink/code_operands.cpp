/*
 * Resolves the operands of one method's code lines into register indices, label ids, range-checked
 * integers and image references. The constructor computes the method's frame shape and builds the
 * name table (`this`, parameters, declared aliases) that try_register consults after plain
 * register syntax. The register accessors check each index against that frame and widen the used
 * ranges in prim_min_, ref_min_ and ref_max_. Labels get dense ids in order of first mention, and
 * label_item_ stays -1 until a definition is recorded. Each accessor first sets cur_ to the
 * operand's location so that error, which never returns, reports at that operand.
 */
#include "tools/imagelink/code_operands.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "tools/imagelink/link_error.h"
#include "tools/imagelink/text_parser.h"
#include "vm/model/method_record.h"

namespace tarvelo::imagelink {

// build_names reads shape_, so it runs in the body, after shape_ has been computed from the method
// in the initialiser list.
CodeOperands::CodeOperands(LinkContext& ctx, Method& m) : ctx_(ctx), m_(m), shape_(frame_shape(m)) { build_names(); }

void CodeOperands::error(const std::string& msg) const { fail(cur_, msg); }

// Later insertions overwrite earlier ones: a parameter named `this` replaces the receiver entry,
// and an alias replaces a parameter of the same name. A parameter goes to the reference window
// when its declared type is a reference, else to the primitive window.
void CodeOperands::build_names() {
    if (!m_.is_static) names_["this"] = RegisterAlias{true, shape_.receiver_reg};
    for (std::size_t i = 0; i < m_.params.size(); ++i)
        names_[m_.params[i].name] = RegisterAlias{m_.params[i].type.is_ref(), shape_.param_regs[i]};
    for (const auto& [n, a] : m_.aliases) names_[n] = a;
}

// Register syntax wins over names: a word that parse_register_name accepts is never looked up in
// names_. Only bare words can be registers.
bool CodeOperands::try_register(const Operand& o, RegisterAlias& r) const {
    if (o.kind != Operand::Kind::Word) return false;
    if (parse_register_name(o.text, r)) return true;
    auto it = names_.find(o.text);
    if (it == names_.end()) return false;
    r = it->second;
    return true;
}

// `words` counts consecutive primitive registers from the named one, e.g. 2 for a pair: prim(p6,
// 2) checks p6 and p7 and returns 6.
int CodeOperands::prim(const Operand& o, int words) {
    cur_ = o.where;
    RegisterAlias r;
    if (!try_register(o, r)) error("expected a primitive register, found '" + describe(o) + "'");
    if (r.ref) error("'" + o.text + "' is a reference register; a primitive register is needed here");
    use_prim(r.index, words);
    return r.index;
}

int CodeOperands::ref(const Operand& o) {
    cur_ = o.where;
    RegisterAlias r;
    if (!try_register(o, r)) error("expected a reference register, found '" + describe(o) + "'");
    if (!r.ref) error("'" + o.text + "' is a primitive register; a reference register is needed here");
    use_ref(r.index);
    return r.index;
}

// Every word of the span must lie outside the frame record (0 up to kFrameRecordWords), below
// frame_words, and not below -128. For example, with frame_words 8 a pair at p7 fails on p8. Only
// the span's first index lowers prim_min_, which starts at 0, so only negative registers move it.
void CodeOperands::use_prim(int reg, int words) {
    for (int k = 0; k < words; ++k) {
        const int r = reg + k;
        if (r >= 0 && r < static_cast<int>(image::kFrameRecordWords)) error("registers p0 to p4 hold the frame record");
        if (r >= shape_.frame_words)
            error("register p" + std::to_string(r) + " lies above the frame (registers 5 to " +
                  std::to_string(shape_.frame_words - 1) + "; declare more with .temps)");
        if (r < -128) error("primitive register below -128");
    }
    prim_min_ = std::min(prim_min_, reg);
}

// Reference registers run from -ref_base up to 126. ref_min_ starts at 0 and ref_max_ at -1, so a
// method that uses no reference register keeps the maximum below the minimum, and ref_min_ never
// rises above 0.
void CodeOperands::use_ref(int reg) {
    if (reg < -shape_.ref_base)
        error("register r" + std::to_string(reg) + " lies below the reference window base (lowest r" +
              std::to_string(-shape_.ref_base) + "; declare more with .refs_below)");
    if (reg > 126) error("reference register above 126");
    ref_min_ = std::min(ref_min_, reg);
    ref_max_ = std::max(ref_max_, reg);
}

// Text for error messages only; the final return covers a kind value outside the listed
// enumerators.
std::string CodeOperands::describe(const Operand& o) {
    switch (o.kind) {
        case Operand::Kind::Word: return o.text;
        case Operand::Kind::Integer: return std::to_string(o.value);
        case Operand::Kind::Floating: return std::to_string(o.fvalue);
        case Operand::Kind::String: return "\"" + utf16_to_utf8_local(o.chars) + "\"";
        case Operand::Kind::Char: return "character literal";
        case Operand::Kind::Keyed: return o.keyword + " " + o.text;
        case Operand::Kind::Case: return std::to_string(o.value) + ": " + o.text;
    }
    return "?";
}

// Keeps only ASCII: every UTF-16 unit at or above 0x80, each half of a surrogate pair included,
// becomes '?', so "é" prints as "?".
std::string CodeOperands::utf16_to_utf8_local(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A character literal counts as its code value. A name fails, with name_hint appended when one is
// given. The bounds are inclusive: integer(o, 0, 255, ...) accepts 255 and rejects 256. Because
// error never returns, v is always set when the range check runs.
std::int64_t CodeOperands::integer(const Operand& o, std::int64_t lo, std::int64_t hi, const char* what,
                                   const std::string& name_hint) {
    cur_ = o.where;
    std::int64_t v;
    if (o.kind == Operand::Kind::Integer) v = o.value;
    else if (o.kind == Operand::Kind::Char) v = o.value;
    else if (o.kind == Operand::Kind::Word && !name_hint.empty())
        error(std::string("expected ") + what + ", found '" + describe(o) + "': " + name_hint);
    else error(std::string("expected ") + what + ", found '" + describe(o) + "'");
    if (v < lo || v > hi)
        error(std::string(what) + " " + std::to_string(v) + " out of range " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

// This does not check that the label is defined; label_id hands out an id, and the definition is
// matched to it later by index in label_item_.
int CodeOperands::label(const Operand& o) {
    cur_ = o.where;
    // A word that reads as a number (inf, nan) is a label where a label is expected.
    const bool named = o.kind == Operand::Kind::Floating && !o.text.empty() &&
                       ((o.text[0] >= 'a' && o.text[0] <= 'z') || (o.text[0] >= 'A' && o.text[0] <= 'Z'));
    if (o.kind != Operand::Kind::Word && !named) error("expected a label, found '" + describe(o) + "'");
    return label_id(o.text, o.where);
}

// Ids are dense and follow the order of first mention: the first new name gets 0, the next 1. The
// four label vectors stay parallel and are indexed by id. A repeated mention returns the existing
// id and keeps the location of the first mention.
int CodeOperands::label_id(const std::string& name, const SourceLocation& where) {
    auto it = label_ids_.find(name);
    if (it != label_ids_.end()) return it->second;
    const int id = static_cast<int>(label_names_.size());
    label_ids_[name] = id;
    label_names_.push_back(name);
    label_first_use_.push_back(where);
    label_item_.push_back(-1);
    return id;
}

// Both `class X` and a bare word resolve by name through type_or_fail. Any other operand kind is
// an error.
Type* CodeOperands::type_operand(const Operand& o) {
    cur_ = o.where;
    if (o.kind == Operand::Kind::Keyed && o.keyword == "class") return ctx_.type_or_fail(o.text, o.where);
    if (o.kind == Operand::Kind::Word) return ctx_.type_or_fail(o.text, o.where);
    error("expected a type, found '" + describe(o) + "'");
}

// `$main` stands for the image's main method and fails when the image declares none. Other names
// resolve relative to the method's owner, and want_static chooses between a static and an instance
// method of the same name.
Method* CodeOperands::method_operand(const Operand& o, std::optional<bool> want_static) {
    cur_ = o.where;
    if ((o.kind == Operand::Kind::Keyed && o.keyword == "method") || o.kind == Operand::Kind::Word) {
        if (o.text == "$main") {
            Method* mm = ctx_.main_method();
            if (!mm) fail(ctx_.program.whole_image(), "the image names no main method (.main)");
            return mm;
        }
        return ctx_.method_ref(o.text, m_.owner, o.where, want_static);
    }
    error("expected a method, found '" + describe(o) + "'");
}

// The `field` and `static` keywords and bare words all resolve through field_ref against the
// owner. Whether the field is static is checked only later, by static_ref.
Field* CodeOperands::field_operand(const Operand& o) {
    cur_ = o.where;
    if ((o.kind == Operand::Kind::Keyed && (o.keyword == "field" || o.keyword == "static")) ||
        o.kind == Operand::Kind::Word)
        return ctx_.field_ref(o.text, m_.owner, o.where);
    error("expected a field, found '" + describe(o) + "'");
}

ImageRef CodeOperands::type_ref(const Type* t) {
    return ImageRef{ImageRef::Kind::Type, t, 0, {}, 0};
}

// Only a method with code has an address to refer to, so a method without code is rejected here.
ImageRef CodeOperands::method_ref(const Method* mm) {
    if (!mm->has_code()) error("'" + mm->display_name() + "' has no code to call directly");
    return ImageRef{ImageRef::Kind::Method, mm, 0, {}, 0};
}

// The reference carries only the interned index; ImageBuilder turns it into the string record's
// address after layout.
ImageRef CodeOperands::string_ref(const std::u16string& s) {
    return ImageRef{ImageRef::Kind::String, nullptr, ctx_.intern(s), {}, 0};
}

ImageRef CodeOperands::symbol_ref(const std::string& s) {
    return ImageRef{ImageRef::Kind::Symbol, nullptr, 0, s, 0};
}

// A 32-bit operand either gives a plain value in a.v or sets has_ref with a reference that is
// resolved later.
Arg CodeOperands::word_arg(const Operand& o) {
    cur_ = o.where;
    Arg a;
    switch (o.kind) {
        case Operand::Kind::Integer:
            // Both signed and unsigned spellings are accepted, from INT32_MIN up to 0xFFFFFFFF, so
            // -1 and 4294967295 give the same word.
            if (o.value < std::numeric_limits<std::int32_t>::min() || o.value > 0xFFFFFFFFLL) error("32-bit constant out of range");
            a.v = o.value;
            return a;
        // Only float literals are accepted, and the word holds the float's bit pattern. Every NaN
        // is written as the one quiet NaN 0x7FC00000, so the image does not depend on which NaN
        // the literal produced.
        case Operand::Kind::Floating: {
            if (!o.single) error("a 32-bit constant takes a float (write 1.5f)");
            const float f = static_cast<float>(o.fvalue);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            if (std::isnan(f)) bits = 0x7FC00000u;
            a.v = bits;
            return a;
        }
        case Operand::Kind::Char: a.v = o.value; return a;
        case Operand::Kind::String: a.has_ref = true; a.ref = string_ref(o.chars); return a;
        case Operand::Kind::Keyed:
            a.has_ref = true;
            if (o.keyword == "class") a.ref = type_ref(type_operand(o));
            else if (o.keyword == "method") a.ref = method_ref(method_operand(o));
            else if (o.keyword == "static" || o.keyword == "field") a.ref = static_ref(field_operand(o));
            else if (o.keyword == "symbol") a.ref = symbol_ref(o.text);
            else if (o.keyword == "immutable") a.ref = ImageRef{ImageRef::Kind::Immutable, ctx_.immutable(o.text, o.where), 0, {}, 0};
            else error("unknown operand keyword '" + o.keyword + "'");
            return a;
        // A name with a parenthesis can only be a method. Otherwise a static field is tried, and a
        // LinkError from that lookup falls through to the method lookup, whose error is the one
        // reported.
        case Operand::Kind::Word: {
            // A bare name: a type, then a static field, then a method.
            a.has_ref = true;
            if (Type* t = ctx_.find_type(o.text)) { a.ref = type_ref(t); return a; }
            // A descriptor that reads as an array type is resolved through type_for rather than by
            // plain lookup.
            if (auto jt = parse_java_type(o.text); jt && jt->is_array()) { a.ref = type_ref(ctx_.type_for(*jt, o.where)); return a; }
            if (o.text.find('(') == std::string::npos) {
                try {
                    Field* f = ctx_.field_ref(o.text, m_.owner, o.where);
                    a.ref = static_ref(f);
                    return a;
                } catch (const LinkError&) {
                }
            }
            a.ref = method_ref(ctx_.method_ref(o.text, m_.owner, o.where));
            return a;
        }
        // Reached for Case operands and any other kind not handled above.
        default:
            error("expected a 32-bit constant or address, found '" + describe(o) + "'");
    }
}

// A static is addressed through its field's symbol, so its address comes from a symbol relocation
// rather than from the image layout.
ImageRef CodeOperands::static_ref(const Field* f) {
    if (!f->is_static) error("'" + f->name + "' is an instance field, not a static");
    return symbol_ref(f->symbol);
}

// Unlike prim and ref, the base registers of a call are neither range-checked nor recorded as
// used; only their window is checked.
int CodeOperands::prim_base(const Operand& o) {
    cur_ = o.where;
    RegisterAlias a;
    if (!try_register(o, a) || a.ref) error("expected a primitive base register (p0, p-3, ...)");
    return a.index;
}

int CodeOperands::ref_base(const Operand& o) {
    cur_ = o.where;
    RegisterAlias a;
    if (!try_register(o, a) || !a.ref) error("expected a reference base register (r0, r2, ...)");
    return a.index;
}

}  // namespace tarvelo::imagelink
