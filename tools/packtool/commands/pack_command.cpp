#include "commands/pack_command.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/file_io.h"
#include "pack/pack_layout.h"
#include "common/utf_text.h"
#include "common/windows_names.h"

const char* const kPackUsage =
    "usage: launcher-pack pack --main NAME -o OUT [--arch x64|x86] [--jobs N] [--progress]\n"
    "                          [--compressor default|best|zlib|libdeflate] [--level N]\n"
    "                          [--unchecked] [--as NAME] FILE...\n"
    "\n"
    "Compresses each FILE on its own into one pack, in the given order, under its base name,\n"
    "and writes the pack to OUT (replacing OUT only once the pack is complete).\n"
    "\n"
    "  --main NAME        the entry that the launcher starts; must be one of the files' names\n"
    "  -o, --output OUT   the pack file to write\n"
    "  --arch x64|x86     the processor of the pack (x64: PACKX64; x86: PACKX86, also used on\n"
    "                     ARM); by default the main executable's\n"
    "  --as NAME          the name the next FILE is stored under (needed for a FILE given with\n"
    "                     a relative folder part, such as sub/config.json: the pack holds bare\n"
    "                     names, all written into one folder)\n"
    "  --jobs N           compress N files at once (default: one per core); the pack's bytes\n"
    "                     are the same for every N\n"
    "  --progress         show progress on standard error (the default when it is a terminal)\n"
    "  --compressor C     default (libdeflate at 12), best (zlib at 9 and libdeflate at 12, the\n"
    "                     smaller stream for each file: twice the time, rarely smaller), zlib\n"
    "                     or libdeflate\n"
    "  --level N          the level for --compressor zlib (0-9) or libdeflate (0-12);\n"
    "                     the highest by default\n"
    "  --unchecked        skip the payload checks (below), to make packs for tests\n"
    "\n"
    "Payload checks: the main executable must be a Windows program (a PE image, not a DLL, GUI\n"
    "or console subsystem) for the pack's processor (AMD64 for x64, i386 for x86), and no file\n"
    "may be a library for the other processor. Each file may hold at most 16777216 bytes, each\n"
    "name at most 259 UTF-16 units, and no two names may differ only in case.\n";

namespace {

struct NamedSource {
    const PackSource* source;
    std::u16string name;
    std::vector<uint8_t> data;
};

void check_folder_part(const PackSource& source) {
    if (!source.nameFromPath || !has_relative_folder_part(source.path)) return;
    std::string base = base_name(source.path);
    throw ToolError(source.path,
                    "has a folder part, which a pack can't keep: the pack format holds bare file "
                    "names and the launcher writes every file into one folder. To store it as \"" +
                        base + "\", give --as " + base + " before it");
}

std::vector<NamedSource> name_sources(const PackRequest& request) {
    std::vector<NamedSource> named;
    std::unordered_map<std::u16string, size_t> firstWithName;  // upper-cased name -> index in named
    for (const PackSource& source : request.sources) {
        if (!request.unchecked) check_folder_part(source);
        NamedSource entry{&source, u"", {}};
        if (!utf8_to_utf16(source.entryName, &entry.name)) throw ToolError(source.path, "its name is not valid UTF-8");
        std::string problem = entry_name_problem(entry.name);
        if (!problem.empty()) throw ToolError(source.path, "the entry name \"" + source.entryName + "\" " + problem);
        auto [first, isNew] = firstWithName.emplace(windows_upper(entry.name), named.size());
        if (!isNew) {
            throw ToolError(named[first->second].source->path,
                            "it and " + source.path + " would both be written as \"" + source.entryName +
                                "\" (Windows doesn't tell file names apart by case)");
        }
        named.push_back(std::move(entry));
    }
    return named;
}

size_t main_index(const PackRequest& request, const std::vector<NamedSource>& named, const std::u16string& mainName) {
    for (size_t i = 0; i < named.size(); ++i) {
        if (same_windows_name(named[i].name, mainName)) return i;
    }
    std::string listed;
    for (const NamedSource& entry : named) listed += (listed.empty() ? "" : ", ") + entry.source->entryName;
    throw ToolError(request.outputPath, "the main executable \"" + request.mainName +
                                            "\" is not among the files to pack (" + listed +
                                            "); the launcher could not start it");
}

void read_sources(std::vector<NamedSource>& named) {
    for (NamedSource& entry : named) {
        std::string problem;
        if (!read_file(entry.source->path, kMaxFileBytes, &entry.data, &problem))
            throw ToolError(entry.source->path, problem);
    }
}

// The pack's processor: the one asked for, checked against the files, or the main executable's.
std::optional<PackSlot> check_payload(const PackRequest& request, const std::vector<NamedSource>& named,
                                      size_t mainIndex) {
    std::vector<PayloadFile> files;
    for (const NamedSource& entry : named)
        files.push_back({entry.source->entryName, read_executable_facts(entry.data)});
    std::optional<PackSlot> slot = request.slot ? request.slot : slot_of(files[mainIndex].facts);
    if (request.unchecked) return slot;
    const NamedSource& main = named[mainIndex];
    if (!slot && files[mainIndex].facts.isPe) {
        throw ToolError(main.source->path, "the main executable is for " +
                                               processor_name(files[mainIndex].facts.machine) +
                                               "; the launcher carries x64 (AMD64) and x86 (i386) tools only");
    }
    std::vector<PayloadProblem> problems = payload_problems(slot.value_or(PackSlot::X86), files, mainIndex);
    if (problems.empty()) return slot;
    const PayloadProblem& first = problems.front();
    std::string hint = request.slot ? "" : " (--arch was not given: the main executable decides)";
    throw ToolError(named[first.fileIndex].source->path,
                    first.message + (slot ? hint : "") + "; --unchecked packs it anyway");
}

// Shows "packed N of M files, X of Y MB" on one line, rewritten as files finish.
class Progress {
  public:
    Progress(std::ostream& err, bool shown, size_t files, uint64_t bytes)
        : err_(err), shown_(shown), files_(files), bytes_(bytes) {}
    void file_done(uint64_t bytes) {
        size_t doneFiles = ++doneFiles_;
        uint64_t doneBytes = doneBytes_ += bytes;
        if (!shown_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        err_ << "\rpacked " << doneFiles << " of " << count_of(files_, "file", "files") << ", " << doneBytes / 1000000
             << " of " << bytes_ / 1000000 << " MB" << std::flush;
    }
    void end() {
        if (shown_) err_ << "\n";
    }

  private:
    std::ostream& err_;
    bool shown_;
    size_t files_;
    uint64_t bytes_;
    std::atomic<size_t> doneFiles_{0};
    std::atomic<uint64_t> doneBytes_{0};
    std::mutex mutex_;
};

unsigned thread_count(unsigned asked, size_t files) {
    unsigned threads = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(files, 1)));
}

// Each file's stream depends on that file alone, so the threads taking files in any order
// give the same pack as one thread.
std::vector<PackedEntry> compress_sources(const PackRequest& request, const std::vector<NamedSource>& named,
                                          std::ostream& err) {
    std::vector<PackedEntry> entries(named.size());
    std::vector<char> failed(named.size(), 0);
    uint64_t total = 0;
    for (const NamedSource& entry : named) total += entry.data.size();
    Progress progress(err, request.progress, named.size(), total);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < named.size(); i = next++) {
            entries[i].name = named[i].name;
            failed[i] = !compress_stream(named[i].data, request.compressor, request.level, &entries[i].stream);
            progress.file_done(named[i].data.size());
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < thread_count(request.jobs, named.size()); ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    progress.end();
    for (size_t i = 0; i < named.size(); ++i) {
        if (failed[i]) throw ToolError(named[i].source->path, "the compressor ran out of memory");
    }
    return entries;
}

void check_pack_size(const PackRequest& request, const std::u16string& mainName,
                     const std::vector<PackedEntry>& entries) {
    std::vector<uint64_t> streamSizes;
    for (const PackedEntry& entry : entries) streamSizes.push_back(entry.stream.size());
    uint64_t size = pack_size(mainName.size(), streamSizes);
    if (size > kMaxPackBytes) {
        throw ToolError(request.outputPath, "the pack would hold " + std::to_string(size) +
                                                " bytes, more than the 4294967295 that its 32-bit sizes allow");
    }
}

void check_request(const PackRequest& request) {
    if (request.mainName.empty()) throw UsageError("--main NAME is required");
    if (request.outputPath.empty()) throw UsageError("-o OUT is required");
    if (request.level == kDefaultLevel) return;
    if (request.compressor != Compressor::Zlib && request.compressor != Compressor::Libdeflate)
        throw UsageError("--level needs --compressor zlib or --compressor libdeflate");
    if (request.level > max_level(request.compressor)) {
        throw UsageError("--level " + std::to_string(request.level) + " is out of range: this " +
                         "compressor takes 0 to " + std::to_string(max_level(request.compressor)));
    }
}

const std::vector<OptionSpec> kPackOptions = {
    {"--main", nullptr, true},       {"--output", "-o", true},   {"--arch", nullptr, true},
    {"--as", nullptr, true},         {"--jobs", "-j", true},     {"--progress", nullptr, false},
    {"--compressor", nullptr, true}, {"--level", nullptr, true}, {"--unchecked", nullptr, false},
};

PackRequest parse_pack_args(const CommandArgs& args) {
    PackRequest request;
    request.progress = isatty(STDERR_FILENO) != 0;
    std::optional<std::string> storedName;
    for (const ParsedItem& item : parse_args(args, kPackOptions)) {
        const std::string& value = item.value;
        if (item.option.empty()) {
            request.sources.push_back({value, storedName.value_or(base_name(value)), !storedName});
            storedName.reset();
        } else if (item.option == "--main") {
            request.mainName = value;
        } else if (item.option == "--output") {
            request.outputPath = value;
        } else if (item.option == "--arch") {
            request.slot = parse_slot(value);
            if (!request.slot) throw UsageError("--arch takes x64 or x86, not '" + value + "'");
        } else if (item.option == "--as") {
            storedName = value;
        } else if (item.option == "--jobs") {
            request.jobs = static_cast<unsigned>(parse_number("--jobs", value, 1, 1024));
        } else if (item.option == "--progress") {
            request.progress = true;
        } else if (item.option == "--compressor") {
            if (!parse_compressor(value, &request.compressor))
                throw UsageError("unknown compressor '" + value + "' (default, best, zlib or libdeflate)");
        } else if (item.option == "--level") {
            request.level = parse_number("--level", value, 0, kLibdeflateMaxLevel + 100);
        } else if (item.option == "--unchecked") {
            request.unchecked = true;
        }
    }
    if (storedName) throw UsageError("--as " + *storedName + " names no FILE after it");
    check_request(request);
    return request;
}

}  // namespace

bool has_relative_folder_part(const std::string& path) {
    return !path.empty() && path[0] != '/' && path.find('/') != std::string::npos;
}

BuiltPack build_pack(const PackRequest& request, std::ostream& err) {
    if (request.sources.empty())
        throw ToolError(request.outputPath, "no files given; a pack needs at least its main executable");
    std::vector<NamedSource> named = name_sources(request);
    std::u16string mainName;
    if (!utf8_to_utf16(request.mainName, &mainName))
        throw ToolError("", "the main executable name given with --main is not valid UTF-8");
    size_t mainIndex = main_index(request, named, mainName);
    // Stored as its entry's own name: the launcher starts only a file it wrote, and compares
    // names as every Windows file system does, ASCII letters alone without regard to case.
    mainName = named[mainIndex].name;
    read_sources(named);
    BuiltPack built;
    built.slot = check_payload(request, named, mainIndex);
    std::vector<PackedEntry> entries = compress_sources(request, named, err);
    check_pack_size(request, mainName, entries);
    built.bytes = serialize_pack(mainName, entries);
    built.entries = entries.size();
    return built;
}

int make_pack(const PackRequest& request, std::ostream& out, std::ostream& err) {
    BuiltPack built = build_pack(request, err);
    std::string problem;
    if (!write_file_replacing(request.outputPath, built.bytes, &problem)) throw ToolError(request.outputPath, problem);
    out << "wrote " << request.outputPath << ": " << (built.slot ? std::string(slot_name(*built.slot)) + " pack, " : "")
        << count_of(built.entries, "entry", "entries") << ", " << count_of(built.bytes.size(), "byte", "bytes") << "\n";
    return kExitOk;
}

int pack_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    return make_pack(parse_pack_args(args), out, err);
}
