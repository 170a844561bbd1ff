// tarvelo-disasm: a listing of an image's methods, either linked from its
// source in memory or read from a firmware executable.
#include <cstring>
#include <iostream>
#include <sstream>

#include "tools/imagelink/asm_writer.h"
#include "tools/imagelink/disassembler.h"
#include "tools/imagelink/elf_file.h"
#include "tools/imagelink/image_view.h"
#include "tools/imagelink/linker.h"
#include "tools/imagelink/text_parser.h"
#include "tools/imagelink/tool_support.h"

using namespace tarvelo::imagelink;

namespace {

// Usage text and the options shown by --help. The two usage lines are the two ways of reading an
// image: from its source or from a firmware file.
const ToolInfo kTool = {
    "tarvelo-disasm",
    "usage: tarvelo-disasm IMAGE.tvi [-I DIR]... [--method NAME]\n"
    "       tarvelo-disasm --elf FIRMWARE [--map IMAGE.map] [--method NAME]",
    {
        {"IMAGE.tvi", "link the image source in memory and list its methods"},
        {"-I DIR", "look for included files in DIR too"},
        {"--elf FIRMWARE", "list the methods of the image linked into a firmware executable"},
        {"--map FILE", "name the methods of --elf from the image's map"},
        {"--method NAME", "list only that method (pkg.Class.name, its descriptor optional) or class"},
        {"--help", "show this help and exit"},
    },
};

// The map is optional: with an empty path the LinkedImage stays empty, and methods are then named
// by their address. Out-of-memory passes through unchanged, while any runtime error from reading
// the firmware is reported against the firmware's path.
std::string from_elf(const std::string& elf_path, const std::string& map_path, const std::string& selector) {
    ElfFile elf;
    std::string why;
    if (!elf.load(elf_path, &why)) throw ToolError(elf_path, why);
    LinkedImage map;
    if (!map_path.empty() && !read_map(read_input_file(map_path), map, &why)) throw ToolError(map_path, why);
    try {
        return disassemble_firmware(elf, map, selector);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw ToolError(elf_path, e.what());
    }
}

}  // namespace

// An option that takes a value consumes the next argument. The first non-option argument is the
// image source, and a second one is rejected.
int main(int argc, char** argv) {
    std::string input, elf, map, selector;
    std::vector<std::string> includes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return show_help(kTool);
        const bool takes_value = a == "-I" || a == "--elf" || a == "--map" || a == "--method";
        if (takes_value && i + 1 >= argc) return bad_usage(kTool, "option " + a + " needs a value");
        if (a == "-I") includes.push_back(argv[++i]);
        else if (a == "--elf") elf = argv[++i];
        else if (a == "--map") map = argv[++i];
        else if (a == "--method") {
            selector = argv[++i];
            // An empty selector would list every method, so an empty --method value is refused.
            if (selector.empty()) return bad_usage(kTool, "option --method needs a name");
        }
        else if (!a.empty() && a[0] == '-') return bad_usage(kTool, "unknown option '" + a + "'");
        else if (input.empty()) input = a;
        else return bad_usage(kTool, "a second input '" + a + "'");
    }
    // Exactly one kind of input is allowed, and --map is accepted only together with --elf,
    // because it only names firmware methods.
    if (!elf.empty() && !input.empty()) return bad_usage(kTool, "give either an image source or --elf, not both");
    if (elf.empty() && input.empty()) return bad_usage(kTool, "no input: an image source or --elf FIRMWARE");
    if (!map.empty() && elf.empty()) return bad_usage(kTool, "--map goes with --elf");
    // A selector that names nothing is said, not listed as nothing.
    const auto listed = [&](std::string listing) {
        if (!selector.empty() && listing.empty())
            throw ToolError(elf.empty() ? input : elf, "no method or class named '" + selector + "'");
        write_stdout(listing);
        return 0;
    };
    // Errors thrown inside the lambda, the empty-selection ToolError included, are reported by
    // run_reporting_errors on stderr.
    return run_reporting_errors(kTool, [&] {
        if (!elf.empty()) return listed(from_elf(elf, map, selector));
        Program program;
        ParseOptions po;
        po.include_dirs = includes;
        parse_file(program, input, po);
        const LinkedImage image = link_program(program, false);
        // The image is materialised at kVerifyBase, and the symbol table is built at the same base
        // so that operand addresses match their names.
        const auto bytes = image.materialize(kVerifyBase);
        return listed(disassemble(view_of(image, bytes, kVerifyBase),
                                  symbols_of(image, kVerifyBase, image.placeholder_addresses()), selector));
    }, std::cerr);
}
