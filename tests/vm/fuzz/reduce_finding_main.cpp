// Reduces a finding of the install fuzzers to the fewest changed bytes of
// its seed that still give the same fault, and says what of the file each
// remaining change hits:
//
//   fuzz_reduce_finding [-t SECONDS] [-q] RUNNER SEED_DIR FINDING
//
// RUNNER is the fuzz target that faulted on FINDING (records or run mode);
// SEED_DIR holds the seeds (*.tvf) with the maps the linker wrote for them
// (*.tvf.map): the seed nearest to the finding is its seed. The changes
// are reduced by delta debugging, each batch of candidates run in one
// process of RUNNER (a fault there is confirmed alone when earlier inputs
// ran before it). The CRC and the kernel signature are the harness's: a
// right CRC is written again for each candidate, the signature is never a
// change.
//
// A change is the code's when it lies in a method's code or in the padding
// after its last instruction (code runs into it when that instruction is
// changed), or changes a relocation record only in what it writes into a
// word of code (a constant the code carries: changing the code word by the
// same amount gives the same). Every other change is a record's. The
// finding's changes of the code are tried alone first: when they give the
// fault, it is reduced among them and is the bytecode's (with -q that
// answer is all, without reduction). Else it is reduced among all its
// changes, and what reproduces alone decides, each part of the reduced
// changes run alone (CRC written again) in RUNNER: "record" when its
// record changes alone give a fault of the same kind (the sanitizer's kind
// of error, the harness's complaint and the function it happened in),
// "bytecode" when its code changes alone do, "both" when only the two
// together do.
//
// Prints the seed, each remaining change with the region of the file it
// hits and whether it is the code's or a record's, what each part alone
// gives, and the class ("class: record", "class: bytecode" or "class:
// both"); writes the reduced input as FINDING.reduced.
// Exit 0 when reduced, 3 when FINDING gives no fault, 2 on bad usage.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vm/fuzz/application_file_crc.h"
#include "tests/vm/fuzz/byte_edits.h"
#include "tests/vm/fuzz/delta_debugging.h"
#include "tools/imagelink/application_builder.h"
#include "tools/imagelink/application_file_layout.h"
#include "tools/imagelink/asm_writer.h"

namespace fs = std::filesystem;
using namespace tarvelo;
using fuzz::ByteEdit;

namespace {

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What identifies a fault in a sanitizer's or libFuzzer's report: the
// summary without addresses, the harness's own complaint, and the first
// frame of the firmware (not of the C library or the sanitizers).
std::string fault_of(const std::string& report) {
    static const std::regex address("0x[0-9a-fA-F]+|\\+[0-9]+\\)|==[0-9]+==");
    static const std::regex runtime("in (abort|raise|gsignal|__|fuzzer::|std::__|pthread_kill|.*libc\\.so)");
    std::string summary, complaint, frame;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (summary.empty() && line.rfind("SUMMARY: ", 0) == 0) summary = std::regex_replace(line.substr(9), address, "");
        if (complaint.empty() && line.rfind("fuzz_install_application: ", 0) == 0)
            complaint = std::regex_replace(line, std::regex("[0-9]+"), "N");
        if (frame.empty() && line.rfind("    #", 0) == 0 && line.find(" in ") != std::string::npos &&
            !std::regex_search(line, runtime))
            frame = std::regex_replace(line.substr(line.find(" in ") + 4), address, "");
    }
    if (summary.empty() && complaint.empty()) return "";
    return summary + " | " + complaint + " | " + frame;
}

// Whether two faults (fault_of) are of the same kind: the sanitizer's kind
// of error, the harness's complaint and the function of the first frame,
// wherever in it they happened.
bool same_kind(const std::string& a, const std::string& b) {
    auto kind = [](const std::string& fault) {
        std::vector<std::string> parts;
        for (std::size_t from = 0;;) {
            const std::size_t bar = fault.find(" | ", from);
            parts.push_back(fault.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 3;
        }
        parts.resize(3);
        // "AddressSanitizer: SEGV FILE:LINE:COL in F": the first two words.
        std::istringstream words(parts[0]);
        std::string tool, error;
        words >> tool >> error;
        // "F FILE:LINE:COL" or "F (MODULE+OFFSET)": without its place.
        std::string& frame = parts[2];
        const std::size_t space = frame.rfind(' ');
        if (space != std::string::npos && (frame.find(':', space) != std::string::npos || frame[space + 1] == '('))
            frame.erase(space);
        return tool + " " + error + " | " + parts[1] + " | " + frame;
    };
    return kind(a) == kind(b);
}

class Runner {
public:
    Runner(std::string program, int timeout, fs::path dir) : program_(std::move(program)), timeout_(timeout), dir_(std::move(dir)) {}

    // Runs the files in one process: the index of the first that faults
    // and its fault, or -1.
    int first_fault(const std::vector<fs::path>& files, std::string* fault) {
        const fs::path report = dir_ / "report.txt";
        std::string command = "timeout -k 5 " + std::to_string(30 + timeout_ * static_cast<int>(files.size())) + " " +
                              shell_quoted(program_) + " -runs=1 -timeout=" + std::to_string(timeout_);
        for (const fs::path& f : files) command += " " + shell_quoted(f.string());
        command += " >/dev/null 2>" + shell_quoted(report.string());
        ++processes_;
        const int status = std::system(command.c_str());
        const std::string text = read_text(report);
        // libFuzzer names each file before running it and reports it done.
        int running = -1;
        std::istringstream in(text);
        std::size_t done = 0;
        for (std::string line; std::getline(in, line);) {
            for (std::size_t i = 0; i < files.size(); ++i)
                if (line == "Running: " + files[i].string()) running = static_cast<int>(i);
            if (line.rfind("Executed ", 0) == 0) ++done;
        }
        const std::string f = fault_of(text);
        if (done == files.size() && f.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0) return -1;
        if (running < 0) running = 0;
        *fault = f.empty() ? "exit status " + std::to_string(status) : f;
        return running;
    }

    std::size_t processes() const { return processes_; }

private:
    std::string program_;
    int timeout_;
    fs::path dir_;
    std::size_t processes_ = 0;
};

struct Seed {
    fs::path path;
    std::vector<std::uint8_t> bytes;
    std::vector<ByteEdit> edits;
};

int usage() {
    std::fprintf(stderr, "usage: fuzz_reduce_finding [-t SECONDS] [-q] RUNNER SEED_DIR FINDING\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int timeout = 10;
    bool quick = false;
    int a = 1;
    for (;;) {
        if (a + 1 < argc && std::string(argv[a]) == "-t") {
            timeout = std::atoi(argv[a + 1]);
            a += 2;
        } else if (a < argc && std::string(argv[a]) == "-q") {
            quick = true;
            ++a;
        } else {
            break;
        }
    }
    if (argc - a != 3 || timeout <= 0) return usage();
    const std::string runner_program = argv[a];
    const fs::path seed_dir = argv[a + 1], finding_path = argv[a + 2];
    const std::vector<std::uint8_t> finding = read_bytes(finding_path);

    // The seed: the one of fewest changes.
    Seed seed;
    bool have_seed = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(seed_dir, ec)) {
        if (entry.path().extension() != ".tvf" || !fs::exists(entry.path().string() + ".map")) continue;
        Seed s{entry.path(), read_bytes(entry.path()), {}};
        s.edits = fuzz::edits_between(s.bytes, finding);
        if (!have_seed || s.edits.size() < seed.edits.size()) seed = std::move(s);
        have_seed = true;
    }
    if (!have_seed) {
        std::fprintf(stderr, "%s: no seed with its map (*.tvf and *.tvf.map)\n", seed_dir.c_str());
        return 2;
    }
    imagelink::LinkedImage map;
    std::string why;
    if (!imagelink::read_map(read_text(seed.path.string() + ".map"), map, &why)) {
        std::fprintf(stderr, "%s.map: %s\n", seed.path.c_str(), why.c_str());
        return 2;
    }

    // The harness writes the signature; a right CRC is written again for
    // every candidate, so neither counts as a change (a wrong one does).
    const bool rewrite_crc = fuzz::crc_is_right(finding.data(), finding.size());
    std::vector<ByteEdit> edits;
    for (const ByteEdit& e : seed.edits) {
        const bool in_place = e.op == ByteEdit::Op::Replace;
        if (in_place && e.at >= imagelink::app_file::kSignatureAt && e.at < imagelink::app_file::kHeaderSize) continue;
        if (in_place && rewrite_crc && e.at >= imagelink::app_file::kCrcAt && e.at < imagelink::app_file::kCrcAt + 4) continue;
        edits.push_back(e);
    }
    auto input_of = [&](const fuzz::Changes& chosen) {
        std::vector<std::uint8_t> bytes = fuzz::apply_edits(seed.bytes, edits, chosen);
        if (rewrite_crc) fuzz::write_crc(bytes.data(), bytes.size());
        return bytes;
    };

    const fs::path work = fs::temp_directory_path() / ("fuzz_reduce_" + std::to_string(::getpid()));
    fs::create_directories(work);
    Runner runner(runner_program, timeout, work);
    std::string fault;
    if (runner.first_fault({finding_path}, &fault) < 0) {
        std::printf("no fault\n");
        fs::remove_all(work);
        return 3;
    }
    std::printf("fault: %s\nseed: %s (%zu changes)\n", fault.c_str(), seed.path.filename().c_str(), edits.size());

    auto batch = [&](const std::vector<fuzz::Changes>& candidates) -> int {
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            files.push_back(work / ("candidate-" + std::to_string(i)));
            write_bytes(files.back(), input_of(candidates[i]));
        }
        std::size_t from = 0;
        while (from < files.size()) {
            const std::vector<fs::path> rest(files.begin() + static_cast<std::ptrdiff_t>(from), files.end());
            std::string got;
            const int k = runner.first_fault(rest, &got);
            if (k < 0) return -1;
            const std::size_t at = from + static_cast<std::size_t>(k);
            // After other inputs in the same life, a fault may be theirs:
            // it counts when the candidate gives it alone.
            if (got == fault && (k == 0 || (runner.first_fault({files[at]}, &got) == 0 && got == fault)))
                return static_cast<int>(at);
            from = at + 1;
        }
        return -1;
    };

    // The changes the code carries: bytes of a method's code or of the
    // padding after its last instruction, and changes of relocation records
    // that only change what they write into words of code.
    const std::vector<imagelink::FileRegion> layout = imagelink::application_file_layout(seed.bytes, map);
    std::vector<bool> of_code(edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i) {
        switch (imagelink::region_at(layout, edits[i].at).kind) {
            case imagelink::FileRegion::Kind::MethodCode:
            case imagelink::FileRegion::Kind::CodePadding: of_code[i] = true; break;
            case imagelink::FileRegion::Kind::Relocations:
                of_code[i] = imagelink::relocations_differ_only_in_code(seed.bytes, fuzz::apply_edits(seed.bytes, edits, {i}), map);
                break;
            default: break;
        }
    }
    fuzz::Changes code;
    for (std::size_t i = 0; i < edits.size(); ++i)
        if (of_code[i]) code.push_back(i);

    fuzz::Changes reduced;
    std::string seed_fault;
    if (runner.first_fault({[&] {
                               const fs::path p = work / "seed";
                               write_bytes(p, input_of({}));
                               return p;
                           }()},
                           &seed_fault) == 0 &&
        seed_fault == fault) {
        std::printf("the seed itself gives the fault\n");
    } else if (!code.empty() && (code.size() == edits.size() || batch({code}) == 0)) {
        // The changes of code alone give the fault: reduced among them.
        std::printf("the %zu change(s) of the code alone give the fault\n", code.size());
        if (quick) {
            std::printf("class: bytecode\n");
            fs::remove_all(work);
            return 0;
        }
        std::size_t tests = 0;
        const fuzz::Changes kept = fuzz::minimal_failing_changes(
            code.size(), [&](const std::vector<fuzz::Changes>& candidates) {
                std::vector<fuzz::Changes> of_code;
                for (const fuzz::Changes& c : candidates) {
                    of_code.emplace_back();
                    for (std::size_t i : c) of_code.back().push_back(code[i]);
                }
                return batch(of_code);
            },
            &tests);
        for (std::size_t i : kept) reduced.push_back(code[i]);
        std::printf("reduced to %zu change(s) in %zu candidates, %zu processes\n", reduced.size(), tests, runner.processes());
    } else {
        std::size_t tests = 0;
        reduced = fuzz::minimal_failing_changes(edits.size(), batch, &tests);
        std::printf("reduced to %zu change(s) in %zu candidates, %zu processes\n", reduced.size(), tests, runner.processes());
    }
    write_bytes(finding_path.string() + ".reduced", input_of(reduced));

    fuzz::Changes code_part, record_part;
    for (std::size_t i : reduced) {
        const ByteEdit& e = edits[i];
        const imagelink::FileRegion r = imagelink::region_at(layout, e.at);
        (of_code[i] ? code_part : record_part).push_back(i);
        char what[64];
        if (e.op == ByteEdit::Op::Replace)
            std::snprintf(what, sizeof what, "0x%02x -> 0x%02x", seed.bytes[e.at], e.value);
        else if (e.op == ByteEdit::Op::Delete)
            std::snprintf(what, sizeof what, "0x%02x deleted", seed.bytes[e.at]);
        else
            std::snprintf(what, sizeof what, "0x%02x inserted", e.value);
        std::printf("  at 0x%04x: %-16s %-6s %s: %s (+0x%x)\n", e.at, what, of_code[i] ? "code" : "record",
                    imagelink::to_string(r.kind), r.name.c_str(), e.at - r.begin);
    }

    // What reproduces alone decides: the record changes without the code's
    // (a record fault, a check missing), else the code's without the
    // records' (the bytecode's: the system trusts it), else only both.
    auto alone = [&](const fuzz::Changes& part, const char* name) {
        const fs::path p = work / name;
        write_bytes(p, input_of(part));
        std::string got;
        const bool faults = runner.first_fault({p}, &got) == 0;
        const bool same = faults && same_kind(got, fault);
        std::printf("the %zu %s change(s) alone give %s%s\n", part.size(), name,
                    same ? "the fault" : faults ? "another fault: " : "no fault", same || !faults ? "" : got.c_str());
        return same;
    };
    const char* cls = "record";
    if (!reduced.empty() && record_part.empty()) {
        cls = "bytecode";
    } else if (!code_part.empty() && !alone(record_part, "record")) {
        cls = alone(code_part, "code") ? "bytecode" : "both";
    }
    std::printf("class: %s\n", cls);
    fs::remove_all(work);
    return 0;
}
