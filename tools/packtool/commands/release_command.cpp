#include "commands/release_command.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "commands/embed_command.h"
#include "common/file_io.h"
#include "commands/inspect_command.h"
#include "commands/pack_command.h"
#include "release/release_settings.h"
#include "common/subprocess.h"
#include "common/windows_names.h"

const char* const kReleaseUsage =
    "usage: launcher-pack release --main NAME --x64 FILE|FOLDER... --x86 FILE|FOLDER...\n"
    "                             -o RELEASED.exe [--unsigned] [--image LINKED.exe]\n"
    "                             [--sign-script PATH] [--jobs N] [--progress]\n"
    "\n"
    "Ships a tool: packs the x64 files and the x86 files (each --x64/--x86 names a file, or a\n"
    "folder whose files are all taken; repeat them as needed), embeds both packs into the linked\n"
    "launcher, signs the result (the installed signing script, with the SIGN_* settings of the\n"
    "environment; see docs/signing.md) and inspects it. Prints the released file and its verdict;\n"
    "the full inspect listing goes to RELEASED.exe.inspect.txt. The checks of 'pack' and 'embed'\n"
    "all apply: NAME must be an AMD64 program among the x64 files and an i386 one among the x86\n"
    "files.\n"
    "\n"
    "  --main NAME          the tool's main executable (the same name on both sides)\n"
    "  --x64, --x86 PATH    a file or a folder of the 64-bit or the 32-bit build of the tool\n"
    "  -o, --output FILE    the released file to write\n"
    "  --unsigned           stop before signing: FILE is the unsigned release\n"
    "  --image LINKED.exe   another linked launcher (default: this build's or installation's)\n"
    "  --sign-script PATH   another signing script (default: the installed one)\n"
    "  --jobs N, --progress as for 'pack'\n";

namespace {

namespace fs = std::filesystem;

struct ReleaseOptions {
    std::string mainName, output, image, signScript;
    std::vector<std::string> x64, x86;
    bool unsignedOnly = false, progress = false;
    unsigned jobs = 0;
};

ReleaseOptions parse_options(const CommandArgs& args) {
    static const std::vector<OptionSpec> options = {
        {"--main", nullptr, true},        {"--x64", nullptr, true},       {"--x86", nullptr, true},
        {"--output", "-o", true},         {"--unsigned", nullptr, false}, {"--image", nullptr, true},
        {"--sign-script", nullptr, true}, {"--jobs", "-j", true},         {"--progress", nullptr, false}};
    ReleaseOptions o;
    for (const ParsedItem& item : parse_args(args, options)) {
        const std::string& v = item.value;
        if (item.option.empty()) throw UsageError("unexpected argument '" + v + "' (give files with --x64 or --x86)");
        if (item.option == "--main")
            o.mainName = v;
        else if (item.option == "--x64")
            o.x64.push_back(v);
        else if (item.option == "--x86")
            o.x86.push_back(v);
        else if (item.option == "--output")
            o.output = v;
        else if (item.option == "--unsigned")
            o.unsignedOnly = true;
        else if (item.option == "--image")
            o.image = v;
        else if (item.option == "--sign-script")
            o.signScript = v;
        else if (item.option == "--jobs")
            o.jobs = static_cast<unsigned>(parse_number("--jobs", v, 1, 1024));
        else if (item.option == "--progress")
            o.progress = true;
    }
    if (o.mainName.empty() || o.output.empty() || o.x64.empty() || o.x86.empty())
        throw UsageError("release needs --main, --x64, --x86 and -o");
    return o;
}

// A folder's files, by name; a folder inside it can't be carried and is refused.
void add_folder(const std::string& folder, std::vector<PackSource>& sources) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        if (item.is_directory()) {
            throw ToolError(item.path().string(), "is a folder inside " + folder +
                                                      ": the pack format holds bare file names and the launcher "
                                                      "writes every file into one folder; move its files up or "
                                                      "give the ones the tool needs with --x64/--x86");
        }
        files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) sources.push_back({file.string(), file.filename().string(), false});
}

std::vector<PackSource> sources_of(const std::vector<std::string>& paths) {
    std::vector<PackSource> sources;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error))
            add_folder(path, sources);
        else
            sources.push_back({path, base_name(path), true});
    }
    return sources;
}

EmbedInput pack_side(const ReleaseOptions& o, PackSlot slot, std::ostream& err) {
    PackRequest request;
    request.mainName = o.mainName;
    request.outputPath = o.output + " (" + slot_name(slot) + " pack)";
    request.slot = slot;
    request.jobs = o.jobs;
    request.progress = o.progress;
    request.sources = sources_of(slot == PackSlot::X64 ? o.x64 : o.x86);
    return {std::string("the ") + slot_name(slot) + " files", build_pack(request, err).bytes};
}

void write_output(const std::string& path, const Bytes& bytes) {
    std::string problem;
    if (!write_file_replacing(path, bytes, &problem)) throw ToolError(path, problem);
}

// The signing script with the build's description and URL, unless the environment sets them.
void sign(const ReleaseOptions& o, const std::string& unsignedFile) {
    const ReleaseSettings& settings = release_settings();
    std::string script = o.signScript.empty() ? settings.signScript : o.signScript;
    std::vector<std::string> defaults = {"SIGN_DESCRIPTION=" + settings.signDescription};
    if (!settings.signUrl.empty()) defaults.push_back("SIGN_URL=" + settings.signUrl);
    int exitCode = run_inheriting({script, unsignedFile, o.output}, defaults);
    if (exitCode != 0) {
        throw ToolError(o.output, "signing failed: " + script + " exited with " + std::to_string(exitCode) +
                                      " (its messages are above); the unsigned release is " + unsignedFile);
    }
}

// The root the signatures must reach: the test PKI's when it was asked for, else SIGN_CA_FILE.
std::string signature_ca(const ReleaseOptions& o) {
    const char* testPki = getenv("SIGN_TEST_PKI");
    if (testPki != nullptr && std::string(testPki) == "1") {
        const char* caOut = getenv("SIGN_TEST_CA_OUT");
        return caOut != nullptr ? caOut : o.output + ".test-ca.pem";
    }
    const char* ca = getenv("SIGN_CA_FILE");
    return ca != nullptr ? ca : "";
}

std::string unsigned_name(const std::string& output) {
    std::string stem =
        output.size() > 4 && output.substr(output.size() - 4) == ".exe" ? output.substr(0, output.size() - 4) : output;
    return stem + "-unsigned.exe";
}

}  // namespace

int release_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    ReleaseOptions o = parse_options(args);
    EmbedInput x64 = pack_side(o, PackSlot::X64, err);
    EmbedInput x86 = pack_side(o, PackSlot::X86, err);
    std::string image = o.image.empty() ? release_settings().launcherImage : o.image;
    Bytes released = embed_packs(image, std::move(x64), std::move(x86), false);
    std::string unsignedFile = o.unsignedOnly ? o.output : unsigned_name(o.output);
    write_output(unsignedFile, released);
    if (!o.unsignedOnly) sign(o, unsignedFile);

    InspectOptions check;
    check.expectSigned = !o.unsignedOnly;
    check.caFile = o.unsignedOnly ? "" : signature_ca(o);
    InspectReport report = inspect_file(o.output, check);
    std::string listing = o.output + ".inspect.txt";
    std::ofstream listingFile(listing);
    print_report_text(report, listingFile);
    for (const Problem& p : report.problems) report_error(err, p.file, p.message);
    out << "released " << o.output << ": " << (report.passed() ? "passed" : "FAILED") << " inspection"
        << (o.unsignedOnly ? " (unsigned)" : "") << "; listing in " << listing << "\n";
    return report.passed() ? kExitOk : kExitFailure;
}
