#include "tools/imagelink/member_forms.h"

#include "vm/core/bytecode/opcodes.h"

namespace tarvelo::imagelink {

namespace {

// Forms are named after the instruction that selects them: its name, or
// its name, '_' and what tells the forms apart. The first entry whose
// prefix names the form gives what the form's number is.
struct MemberForms {
    const char* prefix;
    const char* instruction;  // takes the member by name
    const char* member;
    const char* number;       // what the form takes instead
};
constexpr MemberForms kMemberForms[] = {
    {"getfield_ref", "getfield", "field", "the field's byte offset below the header"},
    {"putfield_ref", "putfield", "field", "the field's byte offset below the header"},
    {"getfield", "getfield", "field", "the field's byte offset"},
    {"putfield", "putfield", "field", "the field's byte offset"},
    {"this_getfield", "this_getfield", "field", "the field's index (0 to 15)"},
    {"this_putfield", "this_putfield", "field", "the field's index (0 to 15)"},
    {"invokevirtual", "invokevirtual", "method", "the method's virtual table slot"},
    {"this_invokevirtual", "this_invokevirtual", "method", "the method's virtual table slot"},
    {"invokeinterface", "invokeinterface", "method", "the interface's and the method's numbers"},
};

}  // namespace

std::string member_form_hint(std::uint8_t op, const std::string& written) {
    const char* name = bytecode::opcode_info(op).name;
    if (name == nullptr) return {};
    const std::string form = std::string(name).substr(2);  // without "OP"
    for (const MemberForms& f : kMemberForms) {
        const std::string prefix = f.prefix;
        if (form != prefix && form.compare(0, prefix.size() + 1, prefix + "_") != 0) continue;
        return written + " takes " + f.number + "; `" + f.instruction + "` takes a " + f.member + " by name";
    }
    return {};
}

}  // namespace tarvelo::imagelink
