/*
 * Builds a pack file from command-line arguments. parse_pack_args turns them into a PackRequest
 * and throws UsageError for a malformed command, while make_pack reports trouble with the files on
 * err and returns a failure code. Its steps depend on each other: names are converted and checked,
 * the main name is looked up among them, each file is read and compressed, and only then is the
 * pack serialized and written. Naming mistakes thus show up before any file is read.
 */
#include "pack_command.h"

#include "file_io.h"
#include "pack_layout.h"
#include "utf_text.h"
#include "windows_names.h"

const char* const kPackUsage =
    "usage: launcher-pack pack --main NAME -o OUT [--compressor best|zlib|libdeflate]\n"
    "                          [--level N] FILE...\n"
    "\n"
    "Compresses each FILE on its own into one pack, in the given order, under its base name,\n"
    "and writes the pack to OUT (replacing OUT only once the pack is complete).\n"
    "\n"
    "  --main NAME        the entry that the launcher starts; must be one of the files' names\n"
    "  -o, --output OUT   the pack file to write\n"
    "  --compressor C     best (default: zlib at 9 and libdeflate at 12, the smaller stream\n"
    "                     for each file), zlib or libdeflate\n"
    "  --level N          the level for --compressor zlib (0-9) or libdeflate (0-12);\n"
    "                     the highest by default\n"
    "\n"
    "Each file may hold at most 16777216 bytes, each name at most 259 UTF-16 units, and no\n"
    "two names may differ only in case.\n";

namespace {

// source points into request.sources, so the request must outlive this and its sources must not
// change meanwhile.
struct NamedSource {
    const PackSource* source;
    std::u16string name;
};

// Fills named with one entry for each source, in source order, and stops at the first name that
// can't be used.
bool name_sources(const PackRequest& request, std::vector<NamedSource>* named, std::ostream& err) {
    for (const PackSource& source : request.sources) {
        NamedSource entry{&source, u""};
        if (!utf8_to_utf16(source.entryName, &entry.name)) {
            err << "error: " << source.path << ": its name is not valid UTF-8\n";
            return false;
        }
        std::string problem = entry_name_problem(entry.name);
        if (!problem.empty()) {
            err << "error: " << source.path << ": the entry name \"" << source.entryName << "\" "
                << problem << "\n";
            return false;
        }
        // Each name is compared with those accepted before it, so Tool.dll after tool.dll is
        // refused and the message can give both paths.
        for (const NamedSource& earlier : *named) {
            if (same_windows_name(earlier.name, entry.name)) {
                err << "error: " << earlier.source->path << " and " << source.path
                    << " would both be written as \"" << source.entryName
                    << "\" (Windows doesn't tell file names apart by case)\n";
                return false;
            }
        }
        named->push_back(entry);
    }
    return true;
}

// On success mainName keeps the spelling given with --main, not that of the matching entry: --main
// TOOL.EXE matches tool.exe, and TOOL.EXE is what goes into the pack as the main name.
bool check_main_name(const PackRequest& request, const std::vector<NamedSource>& named,
                     std::u16string* mainName, std::ostream& err) {
    if (!utf8_to_utf16(request.mainName, mainName)) {
        err << "error: the main executable name given with --main is not valid UTF-8\n";
        return false;
    }
    for (const NamedSource& entry : named) {
        if (same_windows_name(entry.name, *mainName)) return true;
    }
    err << "error: " << request.outputPath << ": the main executable \"" << request.mainName
        << "\" is not among the files to pack (";
    for (size_t i = 0; i < named.size(); ++i)
        err << (i ? ", " : "") << named[i].source->entryName;
    err << "); the launcher could not start it\n";
    return false;
}

// Appends the entries in the order of named. On failure those finished so far stay in entries, and
// make_pack discards them.
bool compress_sources(const PackRequest& request, const std::u16string& mainName,
                      const std::vector<NamedSource>& named, std::vector<PackedEntry>* entries,
                      std::ostream& err) {
    std::vector<uint64_t> streamSizes;
    for (const NamedSource& source : named) {
        std::vector<uint8_t> data;
        std::string problem;
        if (!read_file(source.source->path, kMaxFileBytes, &data, &problem)) {
            err << "error: " << source.source->path << " " << problem << "\n";
            return false;
        }
        PackedEntry entry{source.name, {}};
        if (!compress_stream(data, request.compressor, request.level, &entry.stream)) {
            err << "error: " << source.source->path << ": the compressor ran out of memory\n";
            return false;
        }
        streamSizes.push_back(entry.stream.size());
        // The size of the whole pack is worked out again after each file, from the streams so far.
        // The file that takes the pack over the limit is thus named at once, before the remaining
        // ones are compressed.
        uint64_t size = pack_size(mainName.size(), streamSizes);
        if (size > kMaxPackBytes) {
            err << "error: " << request.outputPath << ": with " << source.source->path
                << " the pack would hold " << size << " bytes, more than the 4294967295 that "
                << "its 32-bit sizes allow\n";
            return false;
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

void parse_level(const std::string& text, PackRequest* request) {
    size_t used = 0;
    int level = -1;
    try {
        level = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    // stoi stops at the first character that doesn't belong to the number: for 12x it gives 12
    // with used at 2 of 3 characters, so the text is refused. When stoi throws, level is still -1,
    // which refuses empty, non-numeric and too large text alike.
    if (used != text.size() || level < 0) throw UsageError("--level needs a number, not '" + text + "'");
    request->level = level;
}

// Runs once all arguments are read, so --level may stand before or after the --compressor it
// belongs to.
void check_request(const PackRequest& request) {
    if (request.mainName.empty()) throw UsageError("--main NAME is required");
    if (request.outputPath.empty()) throw UsageError("-o OUT is required");
    // The default needs no range check, and it is the only level that goes with Best, which uses
    // two compressors with different ranges.
    if (request.level == kDefaultLevel) return;
    if (request.compressor == Compressor::Best)
        throw UsageError("--level needs --compressor zlib or --compressor libdeflate");
    if (request.level > max_level(request.compressor)) {
        throw UsageError("--level " + std::to_string(request.level) + " is out of range: this " +
                         "compressor takes 0 to " + std::to_string(max_level(request.compressor)));
    }
}

PackRequest parse_pack_args(const CommandArgs& args) {
    PackRequest request;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone - and an empty argument count as files. After -- everything does, which lets a
        // file name begin with a dash.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            request.sources.push_back({arg, base_name(arg)});
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--main") {
            // option_value gets the address of i so that it can step over the value, which would
            // otherwise be taken for a file on the next round.
            request.mainName = option_value(args, &i);
        } else if (arg == "-o" || arg == "--output") {
            request.outputPath = option_value(args, &i);
        } else if (arg == "--compressor") {
            std::string name = option_value(args, &i);
            if (!parse_compressor(name, &request.compressor))
                throw UsageError("unknown compressor '" + name + "' (best, zlib or libdeflate)");
        } else if (arg == "--level") {
            parse_level(option_value(args, &i), &request);
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    check_request(request);
    return request;
}

}  // namespace

int make_pack(const PackRequest& request, std::ostream& out, std::ostream& err) {
    if (request.sources.empty()) {
        err << "error: " << request.outputPath << ": no files given; a pack needs at least its "
            << "main executable\n";
        return kExitFailure;
    }
    std::vector<NamedSource> named;
    std::u16string mainName;
    std::vector<PackedEntry> entries;
    // The short-circuit keeps the order: check_main_name needs named filled, and compress_sources
    // needs mainName because its length counts towards the pack size.
    if (!name_sources(request, &named, err) || !check_main_name(request, named, &mainName, err) ||
        !compress_sources(request, mainName, named, &entries, err)) {
        return kExitFailure;
    }
    // The whole pack is put together in memory before the output path is touched, so a failure up
    // to here leaves an existing OUT as it was.
    std::vector<uint8_t> pack = serialize_pack(mainName, entries);
    std::string problem;
    if (!write_file_replacing(request.outputPath, pack, &problem)) {
        err << "error: " << request.outputPath << " " << problem << "\n";
        return kExitFailure;
    }
    out << "wrote " << request.outputPath << ": " << entries.size() << " entries, " << pack.size()
        << " bytes\n";
    return kExitOk;
}

// A UsageError from the parsing isn't caught here; it goes on to the caller.
int pack_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    return make_pack(parse_pack_args(args), out, err);
}
