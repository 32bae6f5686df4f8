#include "pack/pack_build.h"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "common/joined.h"
#include "common/nearest_word.h"
#include "common/tool_error.h"
#include "common/utf_text.h"
#include "common/windows_names.h"
#include "pack/entry_names.h"
#include "pack/import_closure.h"
#include "pack/pack_layout.h"

namespace {

struct NamedSource {
    const PackSource* source;
    std::u16string name;
    std::vector<uint8_t> data;
    ExecutableFacts facts;  // its headers, read once for the payload checks and the import closure
};

std::vector<NamedSource> name_sources(const PackRequest& request) {
    std::vector<NamedSource> named;
    SameFileFinder sameFiles;
    for (const PackSource& source : request.sources) {
        NamedSource entry{&source, u"", {}, {}};
        if (!utf8_to_utf16(source.entryName, &entry.name)) throw ToolError(source.path, "its name is not valid UTF-8");
        std::string problem = entry_name_problem(entry.name);
        if (!problem.empty()) throw ToolError(source.path, "the entry name \"" + source.entryName + "\" " + problem);
        if (std::optional<size_t> first = sameFiles.earlier_same_file(entry.name, named.size())) {
            throw ToolError(named[*first].source->path, "it and " + source.path + " would both be written as \"" +
                                                            source.entryName +
                                                            "\" (Windows doesn't tell file names apart by case)");
        }
        named.push_back(std::move(entry));
    }
    return named;
}

size_t main_index(const PackRequest& request, const std::vector<NamedSource>& named, const std::u16string& mainName) {
    for (size_t i = 0; i < named.size(); ++i) {
        if (same_name_for_launcher(named[i].name, mainName)) return i;
    }
    std::string listed;
    std::vector<std::string> names;
    for (const NamedSource& entry : named) {
        listed += (listed.empty() ? "" : ", ") + entry.source->entryName;
        names.push_back(entry.source->entryName);
    }
    std::optional<std::string> meant = nearest_word(request.mainName, names);
    throw ToolError(request.outputPath, "the main executable \"" + request.mainName +
                                            "\" is not among the files to pack (" + listed +
                                            "); the launcher could not start it" +
                                            (meant ? "; did you mean \"" + *meant + "\"?" : ""),
                    {{Remedy::NameMainExecutable}});
}

// What to do with a file over the launcher's limit. Most such files are MinGW libraries that
// still carry their debug information (libstdc++-6.dll: 23.7 MB, 2 MB stripped).
std::string over_limit_fix(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    uint8_t header[0x400] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    uint32_t pe = le32_at(header + 0x3C);
    uint16_t machine = header[0] == 'M' && header[1] == 'Z' && pe + 6 <= sizeof header && header[pe] == 'P' &&
                               header[pe + 1] == 'E'
                           ? le16_at(header + pe + 4)
                           : 0;
    const char* strip = machine == 0x8664 ? "x86_64-w64-mingw32-strip" : machine == 0x14C ? "i686-w64-mingw32-strip" : nullptr;
    if (strip != nullptr)
        return "; strip its debug information, which most of an unstripped MinGW library is: " + std::string(strip) +
               " --strip-unneeded " + path;
    return "; the launcher inflates each file into a buffer of 16 MiB: ship a smaller file (compressed or split) or "
           "leave it out of the pack";
}

void read_sources(std::vector<NamedSource>& named) {
    for (NamedSource& entry : named) {
        std::string problem;
        LinkAtPath links = entry.source->linkTarget.empty() ? LinkAtPath::Refused : LinkAtPath::Followed;
        if (!read_file(entry.source->path, kMaxFileBytes, links, &entry.data, &problem)) {
            struct stat info {};
            bool over = stat(entry.source->path.c_str(), &info) == 0 && uint64_t(info.st_size) > kMaxFileBytes;
            throw ToolError(entry.source->path, over ? problem + over_limit_fix(entry.source->path) : problem);
        }
        entry.facts = read_executable_facts(entry.data);
    }
}

// The pack's processor: the one asked for, checked against the files, or the main executable's.
std::optional<PackSlot> check_payload(const PackRequest& request, const std::vector<NamedSource>& named,
                                      size_t mainIndex) {
    std::vector<PayloadFile> files;
    for (const NamedSource& entry : named) files.push_back({entry.source->entryName, entry.facts});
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
    std::vector<Hint> hints = first.hints;
    if (!request.slot && first.fileIndex != mainIndex) hints.insert(hints.begin(), {Remedy::ChooseProcessor});
    throw ToolError(named[first.fileIndex].source->path, first.message, hints);
}

// The DLLs the tool loads must be in the pack or part of Windows; returns the warnings.
std::vector<PayloadProblem> check_imports(const PackRequest& request, const std::vector<NamedSource>& named,
                                          size_t mainIndex, PackSlot slot) {
    std::vector<ClosureFile> files;
    for (const NamedSource& entry : named) files.push_back({entry.source->entryName, &entry.data, entry.facts.isPe});
    ImportClosure closure = import_closure(slot, files, mainIndex, request.allowMissing);
    if (!closure.problems.empty()) {
        // Every missing DLL at once: adding one at a time would take a run each.
        std::vector<std::string> messages;
        std::vector<Hint> hints;
        for (const PayloadProblem& problem : closure.problems) {
            messages.push_back(problem.message);
            hints.insert(hints.end(), problem.hints.begin(), problem.hints.end());
        }
        throw ToolError(named[closure.problems.front().fileIndex].source->path, joined(messages, "; "), hints);
    }
    return closure.warnings;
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

}  // namespace

BuiltPack build_pack(const PackRequest& request, std::ostream& err) {
    if (request.sources.empty())
        throw ToolError(request.outputPath, "no files given; a pack needs at least its main executable");
    std::vector<NamedSource> named = name_sources(request);
    std::u16string mainName;
    if (!utf8_to_utf16(request.mainName, &mainName))
        throw ToolError("", "the main executable's name is not valid UTF-8");
    size_t mainIndex = main_index(request, named, mainName);
    // Stored as its entry's own name: the launcher starts only a file it wrote, and compares
    // names as every Windows file system does, ASCII letters alone without regard to case.
    mainName = named[mainIndex].name;
    read_sources(named);
    BuiltPack built;
    built.slot = check_payload(request, named, mainIndex);
    if (!request.unchecked && built.slot) built.warnings = check_imports(request, named, mainIndex, *built.slot);
    std::vector<PackedEntry> entries = compress_sources(request, named, err);
    check_pack_size(request, mainName, entries);
    built.bytes = serialize_pack(mainName, entries);
    built.entries = entries.size();
    return built;
}
