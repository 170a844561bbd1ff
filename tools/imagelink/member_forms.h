// The exact forms that an instruction naming a field or a method selects:
// `putfield v, obj, F` selects `putfield_ref`, `putfield_int_w`, ...;
// `invokevirtual M` selects `invokevirtual_0`, ... Written by its own name,
// such a form takes the number the selection would have computed from the
// member, so a member's name in its place is a mistake worth a hint.
#pragma once

#include <cstdint>
#include <string>

namespace tarvelo::imagelink {

// For the form `op`, written as `written` ("putfield_ref" or
// "OPputfield_ref"), given a name where it takes a number: what the number
// is and which instruction takes the member by name ("putfield_ref takes
// the field's byte offset below the header; `putfield` takes a field by
// name"). Empty when no instruction naming a member selects `op`.
std::string member_form_hint(std::uint8_t op, const std::string& written);

}  // namespace tarvelo::imagelink
