#include "pack/import_closure.h"

#include <optional>
#include <set>
#include <unordered_map>

#include "common/case_folding.h"
#include "common/utf_text.h"
#include "pack/windows_dlls.h"
#include "pe/pe_imports.h"

namespace {

// Import names are bytes in the system's code page; UTF-8 where they are, else byte for byte.
std::u16string import_name_units(const std::string& name) {
    std::u16string units;
    if (utf8_to_utf16(name, &units)) return units;
    return std::u16string(name.begin(), name.end());
}

std::string quoted(const std::string& name) { return "\"" + display_text(name) + "\""; }

// How one entry came to be loaded: which entry imports it, and whether that import or an
// earlier one on the way is delay-loaded.
struct Link {
    std::optional<size_t> by;  // unset for the main executable
    bool delayed = false;      // this link
    bool viaDelayed = false;   // this link or one before it
};

class Closure {
  public:
    Closure(PackSlot slot, const std::vector<ClosureFile>& files, const std::vector<std::string>& allowed)
        : slot_(slot), files_(files), links_(files.size()) {
        for (const std::string& name : allowed) allowed_.insert(file_system_upper(import_name_units(name)));
        for (size_t i = 0; i < files.size(); ++i) {
            std::u16string name;
            if (!utf8_to_utf16(files[i].name, &name)) name = import_name_units(files[i].name);
            entryIndex_.emplace(file_system_upper(name), i);
        }
        for (size_t i = 0; i < files.size(); ++i) result_.entries.push_back(read_entry(files[i]));
    }

    ImportClosure walk(size_t mainIndex) {
        links_[mainIndex] = Link{};
        order_.push_back(mainIndex);
        reach(false);  // what Windows loads to start the tool
        reach(true);   // and what it loads on a call into a delay-loaded DLL
        for (size_t i : order_) result_.entries[i].reached = true;
        report_missing();
        return std::move(result_);
    }

  private:
    EntryImports read_entry(const ClosureFile& file) {
        EntryImports entry;
        entry.isPe = file.isPe;
        if (!file.isPe) return entry;
        ImageImports imports;
        try {
            imports = read_image_imports(*file.data);
        } catch (const PeError& e) {
            entry.readProblem = e.what();
            return entry;
        }
        for (const std::string& library : imports.libraries)
            entry.imports.push_back({library, false, resolve(library)});
        for (const std::string& library : imports.delayLoaded)
            entry.imports.push_back({library, true, resolve(library)});
        return entry;
    }

    std::optional<size_t> entry_named(const std::string& library) const {
        auto found = entryIndex_.find(file_system_upper(import_name_units(library)));
        if (found == entryIndex_.end()) return std::nullopt;
        return found->second;
    }

    ImportSource resolve(const std::string& library) const {
        if (entry_named(library)) return ImportSource::InPack;
        std::u16string units = import_name_units(library);
        if (is_windows_dll(units)) return ImportSource::Windows;
        if (allowed_.count(file_system_upper(units))) return ImportSource::AllowedMissing;
        return ImportSource::Missing;
    }

    // Follows the imports of every entry reached so far (in order_, breadth first, so each chain
    // is a shortest one), the delay-loaded ones too when followDelayed.
    void reach(bool followDelayed) {
        for (size_t next = 0; next < order_.size(); ++next) {
            size_t at = order_[next];
            for (const ResolvedImport& import : result_.entries[at].imports) {
                if (import.delayLoaded && !followDelayed) continue;
                std::optional<size_t> target = entry_named(import.library);
                if (!target || links_[*target]) continue;
                links_[*target] = Link{at, import.delayLoaded, import.delayLoaded || links_[at]->viaDelayed};
                order_.push_back(*target);
            }
        }
    }

    // ", needed by "libstdc++-6.dll", needed by "VendorTool.exe"".
    std::string chain_from(size_t at, bool delayed) const {
        std::string chain = std::string(delayed ? ", delay-loaded by " : ", needed by ") + quoted(files_[at].name);
        const Link& link = *links_[at];
        return link.by ? chain + chain_from(*link.by, link.delayed) : chain;
    }

    std::string missing_message(const std::string& library, size_t by, bool delayed, bool startsTool) const {
        std::string message = quoted(library) + chain_from(by, delayed) + ", is neither in the " + slot_name(slot_) +
                              " pack nor part of Windows: ";
        return message + (startsTool ? "Windows would refuse to start the tool (status c0000135, nothing on screen)"
                                     : "the tool would fail when it first calls into it");
    }

    // The fixes: the DLL among the side's files, or allowed missing where every machine has it.
    std::vector<Hint> missing_hints(const std::string& library) const {
        return {{Remedy::AddFile, display_text(library), slot_name(slot_)},
                {Remedy::AllowMissing, display_text(library)}};
    }

    void report_missing() {
        std::set<std::u16string> reported;
        for (bool startsTool : {true, false}) {
            for (size_t at : order_) {
                bool viaDelayed = links_[at]->viaDelayed;
                for (const ResolvedImport& import : result_.entries[at].imports) {
                    if (import.source != ImportSource::Missing) continue;
                    if (startsTool != (!viaDelayed && !import.delayLoaded)) continue;
                    if (!reported.insert(file_system_upper(import_name_units(import.library))).second) continue;
                    PayloadProblem found{at, missing_message(import.library, at, import.delayLoaded, startsTool),
                                         missing_hints(import.library)};
                    (startsTool ? result_.problems : result_.warnings).push_back(found);
                }
            }
        }
        for (size_t at : order_) {
            const std::string& problem = result_.entries[at].readProblem;
            if (!problem.empty())
                result_.problems.push_back({at, quoted(files_[at].name) + ": its imports can't be read (" + problem +
                                                    "), so Windows may refuse to load it"});
        }
    }

    PackSlot slot_;
    const std::vector<ClosureFile>& files_;
    std::unordered_map<std::u16string, size_t> entryIndex_;  // by name upper-cased as the file system does
    std::set<std::u16string> allowed_;
    std::vector<std::optional<Link>> links_;  // one a file; set once it is reached
    std::vector<size_t> order_;               // the reached files, in the order they were reached
    ImportClosure result_;
};

}  // namespace

const char* import_source_words(ImportSource source) {
    switch (source) {
        case ImportSource::InPack: return "in the pack";
        case ImportSource::Windows: return "Windows";
        case ImportSource::AllowedMissing: return "allowed missing";
        case ImportSource::Missing: return "MISSING";
    }
    return "";
}

ImportClosure import_closure(PackSlot slot, const std::vector<ClosureFile>& files, size_t mainIndex,
                             const std::vector<std::string>& allowedMissing) {
    return Closure(slot, files, allowedMissing).walk(mainIndex);
}
