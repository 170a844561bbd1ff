// tarvelo-imagelink: links an image source into assembler source for the
// firmware build.
#include <iostream>

#include "tools/imagelink/application_builder.h"
#include "tools/imagelink/linker.h"
#include "tools/imagelink/tool_support.h"

using namespace tarvelo::imagelink;

namespace {

// Shared by show_help and bad_usage. The two usage forms are the assembler-source link and the
// application link against a kernel image.
const ToolInfo kTool = {
    "tarvelo-imagelink",
    "usage: tarvelo-imagelink INPUT.tvi -o OUTPUT.S [-I DIR]... [-D SYMBOL=VALUE]... [--weak-externals]\n"
    "                         [--map FILE] [--listing FILE] [--depfile FILE] [--no-verify]\n"
    "                         [--include-hint DIR WHAT]...\n"
    "       tarvelo-imagelink KERNEL.tvi --application APP.tvi -o APP.tvf [-I DIR]... [--map FILE] [--depfile FILE]\n"
    "                         [--include-hint DIR WHAT]...",
    {
        {"-o FILE", "write the image as GNU assembler source to FILE"},
        {"-I DIR", "look for included files in DIR too (after the including file's directory)"},
        {"--include-hint DIR WHAT", "when an included file is missing and lies in DIR, say so and WHAT (what DIR holds, "
                                    "how to add it); the class library's folder is always named so"},
        {"-D SYMBOL=VALUE", "set a link-time configuration value (an unsigned 32-bit number; wins over .config)"},
        {"--weak-externals", "let natives and inline routines the firmware lacks resolve to 0"},
        {"--map FILE", "write the image map, or the application file's (for tarvelo-symbolize and tarvelo-disasm)"},
        {"--listing FILE", "write a disassembly of every method"},
        {"--depfile FILE", "write the files the output depends on, in make's form (needs -o or --map)"},
        {"--application APP.tvi", "link APP.tvi against the kernel image INPUT.tvi into an application file (-o)"},
        {"--no-verify", "skip the verification of the linked image (for experiments only)"},
        {"--help", "show this help and exit"},
    },
};

}  // namespace

// Reads the arguments left to right into LinkOptions, then hands off to run_application_linker
// when --application was given and to run_linker otherwise, returning their exit code.
int main(int argc, char** argv) {
    LinkOptions o;
    std::string application;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Help wins only over the arguments after it, since an error in an earlier argument has
        // already returned.
        if (a == "--help" || a == "-h") return show_help(kTool);
        // These options take the next argument, so the check comes before argv[++i]: with argc 3,
        // a trailing "-o" at i 2 fails because 3 >= 3.
        const bool takes_value = a == "-o" || a == "-I" || a == "-D" || a == "--map" || a == "--listing" || a == "--depfile" ||
                                 a == "--application";
        if (takes_value && i + 1 >= argc) return bad_usage(kTool, "option " + a + " needs a value");
        // The hint takes two values, a folder and a text, so both argv[i + 1] and argv[i + 2] must
        // exist.
        if (a == "--include-hint" && i + 2 >= argc) return bad_usage(kTool, "option " + a + " needs a folder and a text");
        if (a == "-o") o.output = argv[++i];
        else if (a == "--include-hint") {
            o.parse.include_hints.push_back({argv[i + 1], argv[i + 2]});
            i += 2;
        }
        else if (a == "-I") o.parse.include_dirs.push_back(argv[++i]);
        else if (a == "--application") application = argv[++i];
        else if (a == "--map") o.map = argv[++i];
        else if (a == "--listing") o.listing = argv[++i];
        else if (a == "--depfile") o.depfile = argv[++i];
        else if (a == "--weak-externals") o.weak_externals = true;
        else if (a == "--no-verify") o.verify = false;
        else if (a == "-D") {
            // Only the first '=' splits: "X=1=2" gives symbol "X" and value "1=2", and "=5" is
            // rejected because the symbol would be empty.
            const std::string d = argv[++i];
            const auto eq = d.find('=');
            if (eq == std::string::npos || eq == 0) return bad_usage(kTool, "-D " + d + ": expected SYMBOL=VALUE");
            std::uint32_t v = 0;
            std::string why;
            // The same values .config takes: unsigned, at most 32 bits.
            if (!parse_u32(d.substr(eq + 1), v, &why))
                return bad_usage(kTool, "-D " + d + ": '" + d.substr(eq + 1) + "' is " + why);
            // A later -D for the same symbol overwrites an earlier one. run_linker checks later
            // whether the symbol is known.
            o.config[d.substr(0, eq)] = v;
        } else if (!a.empty() && a[0] == '-') {
            return bad_usage(kTool, "unknown option '" + a + "'");
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            return bad_usage(kTool, "a second input '" + a + "' (one image source per link)");
        }
    }
    if (o.input.empty()) return bad_usage(kTool, "no input file");
    if (!application.empty()) {
        // An application link writes only through -o, so --map or --depfile alone are not enough.
        if (o.output.empty()) return bad_usage(kTool, "no output: give -o for the application file");
        return run_application_linker(o, application, std::cerr);
    }
    // --depfile does not count as an output here, and run_linker also requires -o or --map for it.
    if (o.output.empty() && o.map.empty() && o.listing.empty()) return bad_usage(kTool, "no output: give -o, --map or --listing");
    return run_linker(o, std::cerr);
}
