// Malformed image sources: each gets an error naming its file and line,
// and the linker writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/tools/imagelink/link_helpers.h"
#include "tools/imagelink/text_parser.h"

namespace tarvelo::imagelink {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// `body` marks the faulty line with "<<<"; returns it without the mark and
// the file line it lands on.
std::pair<std::string, int> marked(const std::string& body) {
    // The mark must be present; the returned text is the body with the three marker characters cut
    // out, so the parsed source never contains "<<<".
    const std::size_t at = body.find("<<<");
    EXPECT_NE(at, std::string::npos);
    const std::string text = body.substr(0, at) + body.substr(at + 3);
    // The count below assumes each case is linked as this prelude text followed by the body, so
    // the prelude's newlines shift every body line down.
    const std::string prefix = with_prelude("");
    int line = 1;
    // Line numbers start at 1 and grow by one per newline before the mark. For example, with a
    // prelude of P newlines and the body ".class test.X\n<<<.end", the mark sits after one
    // newline, so the result is P + 2.
    for (char c : prefix + body.substr(0, at)) line += c == '\n';
    return {text, line};
}

// Each case pairs a body with a fragment of its expected message. The file-and-line prefix is
// checked separately, so the message text need not repeat the location.
TEST(TextParser, MalformedSourcesNameTheirLine) {
    struct Case { const char* body; const char* message; };
    const Case cases[] = {
        {"<<<.klass test.X\n", "unknown directive '.klass'"},
        {"<<<.string \"abc\n", "unterminated string"},
        {"<<<.string \"a\\qb\"\n", "unknown escape"},
        {"<<<.config _java_heap_sizes 10\n", "unknown configuration symbol"},
        {".class test.X\n<<<    .method static void f()\n        return\n", "is not closed with .end"},
        {"<<<.class test.X extends test.Nowhere\n.end\n", "unknown type 'test.Nowhere'"},
        {".class test.X\n    .method static void f()\n<<<        frob p5\n    .end\n.end\n", "unknown instruction 'frob'"},
        {".class test.X\n    .method static void f()\n<<<        goto nowhere\n        return\n    .end\n.end\n",
         "undefined label 'nowhere'"},
        {".class test.X\n    .method static void f()\n<<<        const p9, 1\n        return\n    .end\n.end\n",
         "lies above the frame"},
        {".class test.X\n    .method static void f()\n<<<        move r0, p-1\n        return\n    .end\n.end\n",
         "is a reference register"},
        {".class test.X\n    .method static void f(int x)\n<<<        ifeq x, 300, out\n    out:\n        return\n    .end\n.end\n",
         "out of range"},
        {".class test.X\n    .method static void f(int x)\n    back:\n<<<        tableswitch x, 0, back, back\n        return\n    .end\n.end\n",
         "switch target must follow"},
        {".class test.X\n    .method static void f()\n<<<        getfield p-1, r0, nothing\n        return\n    .end\n.end\n",
         "unknown field 'nothing'"},
        {".class test.X\n    .method static void f()\n<<<        invokevirtual java.lang.Object.cloneNative\n        return\n    .end\n.end\n",
         "is static"},
        {".class test.X\n    .method static void f()\n        return\n    .end\n<<<    .method static void f()\n        return\n    .end\n.end\n",
         "declared twice"},
        {".class test.X\n<<<    .method static native void f(java.lang.String s) sni Java_f\n    .end\n.end\n", "takes arrays"},
        {"<<<.class test.X implements java.lang.Runnable\n.end\n", "does not implement"},
        {"<<<.class test.X extends test.Y\n.end\n.class test.Y extends test.X\n.end\n", "form a cycle"},
        {".class test.X\n    .method static void f()\n    a:\n<<<    a:\n        return\n    .end\n.end\n", "defined twice"},
        {".class test.X\n<<<    .method static void f()\n    only_a_label:\n    .end\n.end\n", "runs off the end"},
        {".class test.X\n<<<    .method static void f()\n        .byte 0x00\n    .end\n.end\n", "runs off the end"},
        {"<<<.immutable x int[] = { 1, 2.5 }\n", "floating value"},
        {"<<<.resource \"/r/file\" \"no-such-file\"\n", "cannot read the resource file"},
        {".resource \"/r/same\" \"" TARVELO_TEST_DATA_DIR "/hello.txt\"\n<<<.resource \"/r/same\" \"" TARVELO_TEST_DATA_DIR
         "/hello.txt\"\n",
         "declared twice"},
        {"<<<.include \"no-such-file.tvi\"\n", "cannot find the included file"},
        {"<<<.extend test.Nothing\n.end\n", "no class or interface of that name is declared before"},
        {"<<<.extend int[]\n.end\n", "no class or interface"},
        {".class test.X\n    .method static void f()\n        return\n    .end\n.end\n.extend test.X\n<<<    .method static void f()\n        return\n    .end\n.end\n",
         "declared twice"},
        // Link-time constants and the calls the linker replaces by them.
        {".constant \"k\" 1\n<<<.constant \"k\" 2\n", "constant \"k\" declared twice"},
        {".class test.X\n<<<    .method static native int get(int k) constant VMNative_get\n    .end\n.end\n",
         "a constant native is static, takes the constant's name"},
        {".class test.X\n    .method static int f()\n        const_ref r0, \"nope\"\n<<<        invokestatic yq.zum.Constants.getInt, p0, r0\n"
         "        move p5, p-1\n        return\n    .end\n.end\n",
         "no constant named \"nope\""},
        {".constant \"k\" 1\n.class test.X\n    .method static int f()\n        const_ref r1, \"k\"\n<<<        invokestatic yq.zum.Constants.getInt, p0, r0\n"
         "        move p5, p-1\n        return\n    .end\n.end\n",
         "takes its constant's name as a string loaded into r0"},
        {".constant \"k\" 1\n.class test.X\n    .method static int f()\n        const_ref r0, \"k\"\n    there:\n"
         "<<<        invokestatic yq.zum.Constants.getInt, p0, r0\n        move p5, p-1\n        return\n    .end\n.end\n",
         "by the instruction just before the call"},
        {".constant \"k\" 300\n.class test.X\n    .method static int f()\n        const_ref r0, \"k\"\n<<<        invokestatic yq.zum.Constants.getByte, p0, r0\n"
         "        move p5, p-1\n        return\n    .end\n.end\n",
         "is not a byte"},
        {".constant \"k\" 1\n.class test.X\n    .method static void f()\n        const_ref r0, \"k\"\n<<<        invokestatic yq.zum.Constants.getString, p0, r0\n"
         "        return\n    .end\n.end\n",
         "is not a string"},
        {".constant \"k\" \"text\"\n.class test.X\n    .method static void f()\n        const_ref r0, \"k\"\n<<<        invokestatic yq.zum.Constants.getLong, p0, r0\n"
         "        return\n    .end\n.end\n",
         "is not a long"},
    };
    // Both checks are non-fatal, so one failing case still lets the remaining cases run and
    // report.
    for (const Case& c : cases) {
        const auto [text, line] = marked(c.body);
        // The whole linked source is called test.tvi, which is why the expected prefix below names
        // that file.
        const std::string err = link_error(text);
        // This asserts that the located line equals the one marked() counted, not just that some
        // line was named.
        EXPECT_NE(err.find("test.tvi:" + std::to_string(line) + ": error: "), std::string::npos)
            << "expected line " << line << " in: " << err << "\nfor:\n" << c.body;
        EXPECT_NE(err.find(c.message), std::string::npos) << err << "\nfor:\n" << c.body;
    }
}

// An error inside an included file must name the included file and its own line numbering, not the
// line of the .include in the including source.
TEST(TextParser, ErrorsInIncludedFilesNameThatFile) {
    // The process id in the folder name keeps concurrent test processes from sharing or deleting
    // each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tarvelo_inc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "part.tvi") << "\n\n.class test.P\n    .field int\n.end\n";
    const std::string err = link_error(".include \"" + (dir / "part.tvi").string() + "\"\n");
    EXPECT_NE(err.find("part.tvi:4: error: "), std::string::npos) << err;
    fs::remove_all(dir);
}

// The error of parsing `text` as the file `file` with `options`, empty when
// it parses.
std::string parse_error(const std::string& text, const std::string& file, const ParseOptions& options) {
    // A fresh Program per call keeps one case's declarations from leaking into the next.
    try {
        Program program;
        parse_text(program, text, file, options);
    } catch (const LinkError& e) {
        // Only LinkError is turned into text; any other exception propagates and fails the test.
        return e.what();
    }
    return {};
}

// A missing included file names the folders looked in, and a folder that
// holds it but is not searched: the class library's with the -I that adds
// it (the folder as its user would type it, relative to the working folder
// when within it), or one the command line names with what it holds.
TEST(TextParser, AMissingIncludeSaysWhereItIs) {
    // The pid suffix separates concurrent runs. The remove_all below clears anything left from an
    // earlier run with the same pid.
    const fs::path dir = fs::temp_directory_path() / ("tarvelo_missing_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // "searched" is on the include path, while "made" holds the wanted file but is given only as a
    // hint folder, so a lookup there must fail yet be mentioned.
    fs::create_directories(dir / "searched");
    fs::create_directories(dir / "made");
    std::ofstream(dir / "made" / "made.tvi") << "";
    const std::string file = (dir / "img.tvi").string();
    // The first member lists the searched folders; the second pairs a hint folder with the text
    // appended after "it is in …".
    const ParseOptions options{{(dir / "searched").string()}, {{(dir / "made").string(), "made by the build: add it"}}};
    // From `dir`, its folders are written relative to it; from elsewhere, whole.
    const std::string looked_within = "(looked in ., searched)";
    const std::string looked = "(looked in " + dir.string() + ", " + (dir / "searched").string() + ")";
    // Three parents up from the prelude folder is the folder from which the prelude reads as
    // tools/imagelink/prelude, as the expected messages below show.
    const fs::path root = fs::path(TARVELO_PRELUDE_DIR).parent_path().parent_path().parent_path();
    const fs::path here = fs::current_path();
    struct Case {
        const char* include;
        fs::path working_folder;
        std::string message;
    };
    // The absolute path case expects no "looked in" list, since no folder is searched for it.
    const Case cases[] = {
        {"nowhere.tvi", dir, "cannot find the included file 'nowhere.tvi' " + looked_within},
        {"nowhere.tvi", root, "cannot find the included file 'nowhere.tvi' " + looked},
        {"/nowhere/at/all.tvi", dir, "cannot find the included file '/nowhere/at/all.tvi'"},
        {"made.tvi", dir,
         "cannot find the included file 'made.tvi' " + looked_within + "; it is in made, made by the build: add it"},
        {"made.tvi", root,
         "cannot find the included file 'made.tvi' " + looked + "; it is in " + (dir / "made").string() +
             ", made by the build: add it"},
        {"runtime.tvi", dir,
         "cannot find the included file 'runtime.tvi' " + looked_within + "; it is in " TARVELO_PRELUDE_DIR
         ", the class library's text: add -I " TARVELO_PRELUDE_DIR},
        {"runtime.tvi", root,
         "cannot find the included file 'runtime.tvi' " + looked +
             "; it is in tools/imagelink/prelude, the class library's text: add -I tools/imagelink/prelude"},
    };
    for (const Case& c : cases) {
        // The working folder is process-wide state. It is restored before any expectation runs, so
        // later tests start from the original folder.
        fs::current_path(c.working_folder);
        const std::string err = parse_error(".include \"" + std::string(c.include) + "\"\n", file, options);
        fs::current_path(here);
        EXPECT_NE(err.find("img.tvi:1: error: "), std::string::npos) << err;
        const std::size_t at = err.find("cannot find");
        // Everything from "cannot find" on must match exactly; when that phrase is absent, the
        // whole error is compared, so the failure output shows the full text.
        EXPECT_EQ(at == std::string::npos ? err : err.substr(at), c.message) << c.working_folder;
    }
    fs::remove_all(dir);
}

TEST(TextParser, Numbers) {
    struct Case { const char* text; bool ok; std::int64_t value; bool is_long; };
    // Hex is taken as a 64-bit pattern, so 0xffffffffffffffff reads as -1. Decimal is
    // range-checked: INT64_MIN parses, but 9223372036854775808 is one too many and is refused. An
    // L suffix marks a long.
    const Case cases[] = {
        {"0", true, 0, false}, {"-128", true, -128, false}, {"0x7fffffff", true, 0x7fffffff, false},
        {"0xffffffffffffffff", true, -1, false}, {"10L", true, 10, true}, {"0b101", true, 5, false},
        {"-9223372036854775808", true, INT64_MIN, false}, {"9223372036854775808", false, 0, false},
        {"12a", false, 0, false}, {"-", false, 0, false}, {"0x", false, 0, false},
    };
    for (const Case& c : cases) {
        std::int64_t v = 0;
        bool l = false;
        // The value and long flag are only compared on success; failed parses may leave them
        // unspecified.
        EXPECT_EQ(parse_integer(c.text, v, &l), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(l, c.is_long) << c.text;
        }
    }
    double d;
    bool single;
    // An f suffix marks single precision.
    EXPECT_TRUE(parse_floating("1.5f", d, &single));
    EXPECT_TRUE(single);
    EXPECT_TRUE(parse_floating("-2e3", d, &single));
    EXPECT_EQ(d, -2000.0);
    // A plain integer has neither a point nor an exponent, so it is not accepted as a floating
    // value.
    EXPECT_FALSE(parse_floating("12", d, &single));
}

// A failed link leaves the previous outputs as they were and no
// temporary file behind; a good one replaces them.
TEST(TextParser, FailedLinkWritesNothing) {
    const fs::path dir = fs::temp_directory_path() / ("tarvelo_out_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path src = dir / "img.tvi", out = dir / "img.S", map = dir / "img.map";
    // Seeding both outputs with "old" lets the test see whether the failed link touched them.
    std::ofstream(out) << "old";
    std::ofstream(map) << "old";
    LinkOptions o;
    o.input = src.string();
    o.parse.include_dirs = {TARVELO_PRELUDE_DIR};
    o.output = out.string();
    o.map = map.string();
    std::ofstream(src) << with_prelude(".class test.Bad\n    .method static void f()\n        bogus\n    .end\n.end\n");
    std::ostringstream err;
    // Status 1 is expected for a source error, and the error text goes to the given stream.
    EXPECT_EQ(run_linker(o, err), 1);
    EXPECT_NE(err.str().find("img.tvi:10: error: unknown instruction 'bogus'"), std::string::npos) << err.str();
    auto content = [](const fs::path& p) { std::stringstream s; s << std::ifstream(p).rdbuf(); return s.str(); };
    EXPECT_EQ(content(out), "old");
    EXPECT_EQ(content(map), "old");
    // The same err stream is reused, so on failure it shows both runs' messages.
    std::ofstream(src) << with_prelude("");
    EXPECT_EQ(run_linker(o, err), 0) << err.str();
    // Finding this label shows the good link actually replaced "old" with generated assembler.
    EXPECT_NE(content(out).find("_java_vornsection_header_start:"), std::string::npos);
    int files = 0;
    // Exactly three entries remain (the source, the assembler and the map), so any leftover
    // temporary file would raise the count.
    for (auto& e : fs::directory_iterator(dir)) { (void)e; ++files; }
    EXPECT_EQ(files, 3);  // source, assembler, map: no temporaries
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvelo::imagelink
