// Readable listings of an image's methods, with the names of the types,
// methods, strings, statics and natives their operands refer to.
#pragma once

#include <string>

#include "tools/imagelink/image_view.h"

namespace tarvelo::imagelink {

// One method: its name, header, handler entries and instructions.
std::string disassemble_method(const ImageView& view, const MethodSpan& method, const SymbolTable& symbols);
// Whether `selector` names the method listed as `method`
// ("pkg.Class.name(desc)ret"): the method itself, with or without its
// descriptor (every overload then), or its class ("pkg.Class").
bool method_selected(const std::string& method, const std::string& selector);
// Every method of the image, in address order; with a selector, only the
// methods it names (empty when it names none).
std::string disassemble(const ImageView& view, const SymbolTable& symbols, const std::string& selector = "");

// Every method of the image linked into a firmware executable, from its
// method index; names from `map` (an image map) where it has them; with a
// selector, only the methods it names. Throws std::runtime_error when the
// file holds no image or its parts cannot be read.
class ElfFile;
std::string disassemble_firmware(const ElfFile& elf, const LinkedImage& map, const std::string& selector = "");

}  // namespace tarvelo::imagelink
