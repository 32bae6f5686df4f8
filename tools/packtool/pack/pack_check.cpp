#include "pack/pack_check.h"

#include <zlib.h>

#include "common/utf_text.h"
#include "common/windows_names.h"

namespace {

std::string inflate_problem(int result) {
    switch (result) {
        case Z_BUF_ERROR: return "Z_BUF_ERROR: it inflates to more than 16777216 bytes";
        case Z_DATA_ERROR:
            return "Z_DATA_ERROR: the stream is damaged (bad zlib header, preset dictionary, bad "
                   "deflate data, Adler-32 mismatch, or cut short)";
        case Z_MEM_ERROR: return "Z_MEM_ERROR: zlib ran out of memory";
        default: return "zlib result " + std::to_string(result);
    }
}

std::string entry_label(size_t index, const PackEntryContents& entry) {
    return "entry " + std::to_string(index) + " at offset " + std::to_string(entry.offset) + " (\"" +
           display_text(entry.name) + "\")";
}

// Faults the reader lets through but that would break the tool on a user's machine.
std::vector<std::string> content_faults(const PackContents& pack) {
    std::vector<std::string> faults;
    const std::vector<PackEntryContents>& entries = pack.entries;
    SameFileFinder sameFiles;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].inflateResult != Z_OK) {
            faults.push_back(entry_label(i, entries[i]) +
                             " doesn't inflate: " + inflate_problem(entries[i].inflateResult));
        }
        if (std::optional<size_t> first = sameFiles.earlier_same_file(entries[i].name, i)) {
            faults.push_back(entry_label(i, entries[i]) + " has the name of " + entry_label(*first, entries[*first]) +
                             " and would overwrite its file");
        }
    }
    return faults;
}

// None when the main executable is missing, which the reader refuses.
std::vector<PayloadProblem> pack_payload_problems(const PackContents& pack, PackSlot slot) {
    std::optional<size_t> mainIndex = main_entry(pack);
    if (!mainIndex) return {};
    std::vector<PayloadFile> files;
    for (const PackEntryContents& entry : pack.entries) files.push_back({display_text(entry.name), entry.facts});
    return payload_problems(slot, files, *mainIndex);
}

void add_found(const PayloadProblem& found, std::vector<std::string>& messages,
               std::map<size_t, std::vector<Hint>>& hints) {
    if (!found.hints.empty()) hints[messages.size()] = found.hints;
    messages.push_back(found.message);
}

ImportClosure pack_import_closure(const PackContents& pack, PackSlot slot, size_t mainIndex,
                                  const std::vector<std::string>& allowedMissing) {
    std::vector<ClosureFile> files;
    for (const PackEntryContents& entry : pack.entries)
        files.push_back({display_text(entry.name), &entry.data, entry.inflateResult == Z_OK && entry.facts.isPe});
    return import_closure(slot, files, mainIndex, allowedMissing);
}

}  // namespace

PackCheck check_pack(const std::vector<uint8_t>& bytes, std::optional<PackSlot> slot,
                     const std::vector<std::string>& allowedMissing) {
    PackCheck check;
    std::string fault;
    check.contents = read_pack_contents(bytes, &fault);
    if (!check.contents) {
        check.problems.push_back("not a valid pack: " + fault);
        return check;
    }
    const PackContents& contents = *check.contents;
    check.problems = content_faults(contents);
    std::optional<size_t> main = main_entry(contents);
    check.slot = slot ? slot : main ? slot_of(contents.entries[*main].facts) : std::nullopt;
    if (main && !check.slot && contents.entries[*main].inflateResult == Z_OK) {
        check.problems.push_back("the main executable is " + describe_kind(contents.entries[*main].facts) +
                                 ": a pack is for x64 (AMD64) or x86 (i386) programs");
    }
    if (check.slot) {
        for (const PayloadProblem& problem : pack_payload_problems(contents, *check.slot))
            add_found(problem, check.problems, check.problemHints);
    }
    if (check.slot && main) {
        check.imports = pack_import_closure(contents, *check.slot, *main, allowedMissing);
        for (const PayloadProblem& problem : check.imports->problems)
            add_found(problem, check.problems, check.problemHints);
        for (const PayloadProblem& warning : check.imports->warnings)
            add_found(warning, check.warnings, check.warningHints);
    }
    return check;
}
