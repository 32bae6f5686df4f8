#include "pack/import_closure.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

#include "common/case_folding.h"
#include "common/utf_text.h"
#include "pack/program_needs.h"
#include "pack/redistributables.h"
#include "pack/runtime_loads.h"
#include "pack/windows_dlls.h"
#include "pack/windows_exports.h"
#include "pe/dll_name_texts.h"
#include "pe/pe_exports.h"

namespace {

// Import names are bytes in the system's code page; UTF-8 where they are, else byte for byte.
std::u16string import_name_units(const std::string& name) {
    std::u16string units;
    if (utf8_to_utf16(name, &units)) return units;
    return std::u16string(name.begin(), name.end());
}

bool is_ascii(const std::string& name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string quoted(const std::string& name) { return "\"" + display_text(name) + "\""; }

std::string function_label(const ImportedFunction& function) {
    return function.byOrdinal ? "ordinal " + std::to_string(function.ordinal) : quoted(function.name);
}

bool same_function(const ImportedFunction& a, const ImportedFunction& b) {
    return a.byOrdinal == b.byOrdinal && (a.byOrdinal ? a.ordinal == b.ordinal : a.name == b.name);
}

// How one entry came to be loaded: which entry imports it, and whether that import or an
// earlier one on the way is delay-loaded.
struct Link {
    std::optional<size_t> by;  // unset for the main executable
    bool delayed = false;      // this link
    bool viaDelayed = false;   // this link or one before it
    bool forwarded = false;    // this link is an export of `by` forwarded to this entry
};

const char* link_words(bool delayed, bool forwarded) {
    return forwarded ? ", forwarded to by " : delayed ? ", delay-loaded by " : ", needed by ";
}

class Closure {
  public:
    Closure(PackSlot slot, const std::vector<ClosureFile>& files, const std::vector<std::string>& allowed)
        : slot_(slot), files_(files), links_(files.size()), exports_(files.size()), checked_(files.size()) {
        for (const std::string& name : allowed) allowed_.insert(file_system_upper(import_name_units(name)));
        for (size_t i = 0; i < files.size(); ++i) {
            std::u16string name;
            if (!utf8_to_utf16(files[i].name, &name)) name = import_name_units(files[i].name);
            entryIndex_.emplace(file_system_upper(name), i);
        }
        for (size_t i = 0; i < files.size(); ++i) result_.entries.push_back(read_entry(files[i]));
        for (size_t i = 0; i < files.size(); ++i) checked_[i].assign(result_.entries[i].imports.size(), 0);
    }

    ImportClosure walk(size_t mainIndex) {
        links_[mainIndex] = Link{};
        order_.push_back(mainIndex);
        reach(false);  // what Windows loads to start the tool
        reach(true);   // and what it loads on a call into a delay-loaded DLL
        for (size_t i : order_) result_.entries[i].reached = true;
        report_missing();
        report_functions();
        report_unchecked();
        report_runtime_loads();
        report_windows_names(mainIndex);
        report_program_needs(mainIndex);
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
        for (size_t i = 0; i < imports.libraries.size(); ++i)
            entry.imports.push_back(resolved(imports.libraries[i], false, imports.functions[i]));
        for (size_t i = 0; i < imports.delayLoaded.size(); ++i)
            entry.imports.push_back(resolved(imports.delayLoaded[i], true, imports.delayFunctions[i]));
        return entry;
    }

    ResolvedImport resolved(const std::string& library, bool delayLoaded, std::vector<ImportedFunction> functions) {
        ResolvedImport import{library, delayLoaded, ImportSource::Missing, "", false, std::move(functions)};
        resolve(import);
        return import;
    }

    std::optional<size_t> entry_named(const std::string& library) const {
        auto found = entryIndex_.find(file_system_upper(import_name_units(library)));
        if (found == entryIndex_.end()) return std::nullopt;
        return found->second;
    }

    // A KnownDLL or an API set is always Windows' own, whatever the pack holds; any other name
    // is found beside the tool first.
    void resolve(ResolvedImport& import) const {
        const std::string& library = import.library;
        if (!is_ascii(library)) {
            import.source = ImportSource::NotAscii;
            return;
        }
        std::u16string units = import_name_units(library);
        std::optional<WindowsDll> windows = windows_dll(slot_, units);
        if (windows && (windows->knownDll || windows->apiSet)) {
            import.source = ImportSource::Windows;
        } else if (entry_named(library)) {
            import.source = ImportSource::InPack;
        } else if (windows) {
            import.source = ImportSource::Windows;
            // Allowed missing, the feature is one the vendor vouches every user's machine has.
            if (!allowed_.count(file_system_upper(units))) import.windowsFeature = windows->feature;
        } else if (allowed_.count(file_system_upper(units))) {
            import.source = ImportSource::AllowedMissing;
        } else {
            import.source = ImportSource::Missing;
        }
    }

    // Follows the imports of every entry reached so far (in order_, breadth first, so each chain
    // is a shortest one), the delay-loaded ones too when followDelayed.
    void reach(bool followDelayed) {
        for (size_t next = 0; next < order_.size(); ++next) {
            size_t at = order_[next];
            for (size_t i = 0; i < result_.entries[at].imports.size(); ++i) follow(at, i, followDelayed);
        }
    }

    // Loads the DLL of the pack that import i of entry at names, and checks the functions it
    // takes from it that were not checked yet.
    void follow(size_t at, size_t i, bool followDelayed) {
        const ResolvedImport& import = result_.entries[at].imports[i];
        if (import.delayLoaded && !followDelayed) return;
        if (import.source == ImportSource::Windows) return check_windows_functions(at, i);
        if (import.source != ImportSource::InPack) return;
        size_t target = *entry_named(import.library);
        if (!links_[target]) {
            bool delayed = import.delayLoaded;
            links_[target] = Link{at, delayed, delayed || links_[at]->viaDelayed, import.forwarded};
            order_.push_back(target);
        }
        while (checked_[at][i] < result_.entries[at].imports[i].functions.size()) {
            ImportedFunction function = result_.entries[at].imports[i].functions[checked_[at][i]++];
            check_function(at, i, target, function, followDelayed);
        }
    }

    // A file whose tables can't be read is damaged or cut short: Windows refuses to load it
    // (STATUS_INVALID_IMAGE_FORMAT), and only an intact copy helps, so no remedy skips this.
    std::string unreadable_message(size_t at, const char* tables, const std::string& fault) const {
        return quoted(files_[at].name) + ": its " + tables + " can't be read (" + fault +
               "): the file is damaged or cut short, and Windows would refuse to load it. Pack an intact copy of " +
               display_text(files_[at].name) + " from the tool's build";
    }

    const ImageExports* exports_of(size_t target) {
        if (!exports_[target]) {
            exports_[target] = ImageExports{};
            try {
                *exports_[target] = read_image_exports(*files_[target].data);
            } catch (const PeError& e) {
                result_.problems.push_back({target, unreadable_message(target, "exports", e.what())});
                unreadable_.insert(target);
            }
        }
        return unreadable_.count(target) ? nullptr : &*exports_[target];
    }

    static const ExportedFunction* exported(const ImageExports& exports, const ImportedFunction& function) {
        if (function.byOrdinal) {
            auto it = exports.byOrdinal.find(function.ordinal);
            return it == exports.byOrdinal.end() ? nullptr : &exports.functions[it->second];
        }
        auto it = exports.byName.find(function.name);
        return it == exports.byName.end() ? nullptr : &exports.functions[it->second];
    }

    static ImportedFunction forwarded_function(const ForwardTarget& forward) {
        return {forward.name, uint16_t(forward.ordinal), forward.name.empty()};
    }

    // Whether the forwards from function of target, through the DLLs of the pack, come back to
    // one already passed: then no DLL has the function's code, and the loader never finds it.
    bool forwards_loop(size_t target, ImportedFunction function) {
        std::set<std::pair<size_t, std::string>> passed;
        for (size_t at = target;;) {
            std::string key = function.byOrdinal ? "#" + std::to_string(function.ordinal) : function.name;
            if (!passed.insert({at, key}).second) return true;
            const ImageExports* exports = exports_of(at);
            const ExportedFunction* found = exports ? exported(*exports, function) : nullptr;
            if (!found || found->forwarder.empty()) return false;
            std::optional<ForwardTarget> forward = parse_forwarder(found->forwarder);
            if (!forward || resolved(forward->library, false, {}).source != ImportSource::InPack) return false;
            at = *entry_named(forward->library);
            function = forwarded_function(*forward);
        }
    }

    // The function of target that import i of entry at takes: exported, and where it is
    // forwarded, the forward followed as an import of target's.
    void check_function(size_t at, size_t i, size_t target, const ImportedFunction& function, bool followDelayed) {
        const ImageExports* exports = exports_of(target);
        if (!exports) return;
        const ExportedFunction* found = exported(*exports, function);
        const ResolvedImport& import = result_.entries[at].imports[i];
        if (!found) {
            unexported_.push_back({at, import.library, import.delayLoaded, import.forwarded, function, ""});
            return;
        }
        if (found->forwarder.empty()) return;
        std::optional<ForwardTarget> forward = parse_forwarder(found->forwarder);
        if (!forward || forwards_loop(target, function)) {
            unexported_.push_back({at, import.library, import.delayLoaded, import.forwarded, function, found->forwarder,
                                   forward.has_value()});
            return;
        }
        ImportedFunction forwardedFunction = forwarded_function(*forward);
        size_t j = forward_import(target, forward->library, import.delayLoaded);
        std::vector<ImportedFunction>& functions = result_.entries[target].imports[j].functions;
        for (const ImportedFunction& known : functions)
            if (same_function(known, forwardedFunction)) return;  // followed already (or a loop)
        functions.push_back(forwardedFunction);
        follow(target, j, followDelayed);
    }

    // The functions that import i of entry at takes from Windows: each in the list of what that
    // DLL exports, where one is known.
    void check_windows_functions(size_t at, size_t i) {
        const ResolvedImport& import = result_.entries[at].imports[i];
        while (checked_[at][i] < import.functions.size()) {
            const ImportedFunction& function = import.functions[checked_[at][i]++];
            WindowsExport exported = windows_export(slot_, import.library, function);
            if (exported == WindowsExport::NotExported)
                unexported_.push_back({at, import.library, import.delayLoaded, import.forwarded, function, "", false,
                                       true});
            else if (exported == WindowsExport::Unknown)
                unchecked_.push_back({at, import.library, import.delayLoaded, import.forwarded, function});
        }
    }

    // The import of target that stands for its forwards to library; made on first use.
    size_t forward_import(size_t target, const std::string& library, bool delayed) {
        std::vector<ResolvedImport>& imports = result_.entries[target].imports;
        std::u16string key = file_system_upper(import_name_units(library));
        for (size_t j = 0; j < imports.size(); ++j) {
            if (imports[j].forwarded && imports[j].delayLoaded == delayed &&
                file_system_upper(import_name_units(imports[j].library)) == key)
                return j;
        }
        imports.push_back(resolved(library, delayed, {}));
        imports.back().forwarded = true;
        checked_[target].push_back(0);
        return imports.size() - 1;
    }

    // ", needed by "libstdc++-6.dll", needed by "VendorTool.exe"".
    std::string chain_from(size_t at, bool delayed, bool forwarded = false) const {
        std::string chain = link_words(delayed, forwarded) + quoted(files_[at].name);
        const Link& link = *links_[at];
        return link.by ? chain + chain_from(*link.by, link.delayed, link.forwarded) : chain;
    }

    // Whether an import of entry at, delay-loaded or not, is resolved when the tool starts: then
    // Windows refuses the start where it fails; else the tool fails at its first call.
    bool starts_tool(size_t at, bool delayed) const { return !links_[at]->viaDelayed && !delayed; }

    std::string missing_message(const std::string& library, size_t by, bool delayed, bool forwarded,
                                bool startsTool) const {
        std::string message = quoted(library) + chain_from(by, delayed, forwarded) + ", is neither in the " +
                              slot_name(slot_) + " pack nor part of Windows: ";
        message += startsTool ? "Windows would refuse to start the tool (status c0000135, nothing on screen)"
                              : "the tool would fail when it first calls into it";
        if (std::optional<Redistributable> runtime = redistributable_of(slot_, library))
            message += ". It is part of " + runtime->product + ": ship its DLLs beside the tool, in the " +
                       slot_name(slot_) + " files (a vendor gets them from Visual Studio's redist folder, " +
                       runtime->folder + ", or from " + runtime->package + ")";
        return message;
    }

    // The fixes: the DLL among the side's files, or allowed missing where every machine has it.
    std::vector<Hint> missing_hints(const std::string& library) const {
        return {{Remedy::AddFile, display_text(library), slot_name(slot_)},
                {Remedy::AllowMissing, display_text(library)}};
    }

    // Where the elevated tool looks for a DLL that is neither beside it nor in System32: the DLL
    // search goes on to the folders of PATH, which the user can write without elevation (the
    // launcher takes the current folder out of its search; README: the tool's library search).
    std::string search_sentence(const std::string& library) const {
        return "Where a machine has " + display_text(library) +
               " neither in the pack nor in System32, the elevated tool searches the folders of the "
               "user's PATH for it (folders a program without elevation can write), so a DLL planted there would run "
               "with administrator rights. Ship it in the " +
               slot_name(slot_) + " files to keep the search in the tool's own folder";
    }

    std::string not_ascii_message(const std::string& library, size_t by, const ResolvedImport& import) const {
        return quoted(library) + chain_from(by, import.delayLoaded, import.forwarded) +
               ", is a DLL name with bytes outside ASCII: Windows reads import names in the ANSI code page of the "
               "user's machine, not as UTF-8, so it would look for a file of another name. Give the DLL a name in "
               "ASCII letters and link " +
               quoted(files_[by].name) + " against it";
    }

    std::string feature_message(const ResolvedImport& import, size_t by, bool startsTool) const {
        return quoted(import.library) + chain_from(by, import.delayLoaded, import.forwarded) +
               ", is part of Windows only where its optional feature \"" + import.windowsFeature +
               "\" is turned on: without it, " +
               (startsTool ? "Windows would refuse to start the tool (status c0000135)"
                           : "the tool would fail when it first calls into it") +
               ". Users must turn the feature on, or the tool must do without " + display_text(import.library) +
               ". " + search_sentence(import.library);
    }

    void report_missing() {
        std::set<std::u16string> reported;
        for (bool startsTool : {true, false}) {
            for (size_t at : order_) {
                for (const ResolvedImport& import : result_.entries[at].imports) {
                    if (startsTool != starts_tool(at, import.delayLoaded)) continue;
                    bool notAscii = import.source == ImportSource::NotAscii;
                    bool feature = import.source == ImportSource::Windows && !import.windowsFeature.empty();
                    bool allowed = import.source == ImportSource::AllowedMissing;
                    if (import.source != ImportSource::Missing && !notAscii && !feature && !allowed) continue;
                    if (!reported.insert(file_system_upper(import_name_units(import.library))).second) continue;
                    if (notAscii) {
                        result_.problems.push_back({at, not_ascii_message(import.library, at, import)});
                    } else if (allowed) {
                        result_.warnings.push_back(
                            {at, quoted(import.library) + chain_from(at, import.delayLoaded, import.forwarded) +
                                     ", is allowed missing. " + search_sentence(import.library)});
                    } else if (feature) {
                        result_.warnings.push_back({at, feature_message(import, at, startsTool)});
                    } else {
                        std::string message =
                            missing_message(import.library, at, import.delayLoaded, import.forwarded, startsTool);
                        if (!startsTool) message += ". " + search_sentence(import.library);
                        PayloadProblem found{at, message, missing_hints(import.library)};
                        (startsTool ? result_.problems : result_.warnings).push_back(found);
                    }
                }
            }
        }
        for (size_t at : order_) {
            const std::string& problem = result_.entries[at].readProblem;
            if (!problem.empty()) result_.problems.push_back({at, unreadable_message(at, "imports", problem)});
        }
    }

    // A function a DLL of the pack doesn't export, as the first import that asked for it.
    struct Unexported {
        size_t at;  // the entry that imports it
        std::string library;
        bool delayed, forwarded;
        ImportedFunction function;
        std::string badForwarder;  // "": not exported; else the forwarder that can't be followed
        bool loops = false;        // badForwarder names a DLL and function, but its forwards come back
        bool windows = false;      // library is Windows' own, whose list lacks the function
    };

    std::string unexported_message(const Unexported& u, bool startsTool) const {
        std::string side = slot_name(slot_);
        std::string message = function_label(u.function) + " of " + quoted(u.library) +
                              chain_from(u.at, u.delayed, u.forwarded) + ", is ";
        if (u.windows)
            message += "not exported by Windows' " + quoted(u.library) + " (no " + side +
                       " DLL of that name in Windows 10 or 11 has it, by data/windows-exports-" + side + ".txt)";
        else if (u.badForwarder.empty())
            message += "not exported by the " + side + " pack's " + quoted(u.library);
        else if (u.loops)
            message += "forwarded by the " + side + " pack's " + quoted(u.library) + " to " + quoted(u.badForwarder) +
                       ", whose forwards lead back to it: no DLL has its code";
        else
            message += "forwarded by the " + side + " pack's " + quoted(u.library) + " to " + quoted(u.badForwarder) +
                       ", which names no DLL and function";
        // A loop has no one status: the loader may refuse the name or run out of stack following it.
        std::string status = u.loops                ? ""
                             : u.function.byOrdinal ? " (status c0000138, ordinal not found)"
                                                    : " (status c0000139, entry point not found)";
        message += startsTool ? ": Windows would refuse to start the tool" + status
                              : std::string(": the tool would fail when it first calls into it");
        if (u.windows)
            return message + ". Rebuild " + quoted(files_[u.at].name) + " without it (was it built against a " +
                   "newer Windows SDK's or another vendor's " + display_text(u.library) + "?)";
        return message + ". Ship the " + display_text(u.library) + " that " + quoted(files_[u.at].name) +
               " was built against, or rebuild " + quoted(files_[u.at].name) + " against the one in the pack";
    }

    void report_functions() {
        std::set<std::string> reported;
        for (bool startsTool : {true, false}) {
            for (const Unexported& u : unexported_) {
                if (starts_tool(u.at, u.delayed) != startsTool) continue;
                std::string message = unexported_message(u, startsTool);
                if (!reported.insert(message).second) continue;
                (startsTool ? result_.problems : result_.warnings).push_back({u.at, message});
            }
        }
    }

    // Functions taken from Windows DLLs whose exports no list knows, one warning an importer and
    // DLL: they can't be checked, and Windows refuses the start where one is missing.
    void report_unchecked() {
        std::vector<std::pair<Unchecked, std::string>> groups;  // the first of each, its functions' labels
        for (const Unchecked& u : unchecked_) {
            std::u16string key = file_system_upper(import_name_units(u.library));
            auto same = [&](const std::pair<Unchecked, std::string>& g) {
                return g.first.at == u.at && file_system_upper(import_name_units(g.first.library)) == key;
            };
            auto group = std::find_if(groups.begin(), groups.end(), same);
            if (group == groups.end())
                groups.push_back({u, function_label(u.function)});
            else if (group->second.find(function_label(u.function)) == std::string::npos)
                group->second += ", " + function_label(u.function);
        }
        std::string side = slot_name(slot_);
        for (const auto& [u, labels] : groups) {
            std::string why = windows_exports_known(slot_, u.library)
                                  ? "Windows numbers the exports of most of its DLLs anew in its builds, and no "
                                    "list gives " + display_text(u.library) + "'s ordinals"
                                  : "this tool knows no list of what Windows' " + display_text(u.library) +
                                        " exports to " + side + " programs (data/windows-exports-" + side + ".txt)";
            result_.warnings.push_back({u.at, labels + " of " + quoted(u.library) +
                                                  chain_from(u.at, u.delayed, u.forwarded) +
                                                  ", could not be checked: " + why + ". Windows would refuse to " +
                                                  (starts_tool(u.at, u.delayed) ? "start the tool" : "run that call") +
                                                  " if one is missing: check that Windows 10 and 11's " +
                                                  display_text(u.library) + " exports them"});
        }
    }

    static std::string lower_ascii(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    }

    // DLLs a file the tool loads names in its data, as LoadLibrary takes them, that are neither in
    // the pack nor part of Windows: warnings, since the tool may load them by name at run time.
    void report_runtime_loads() {
        std::set<std::u16string> reported;
        for (size_t at : order_) {
            const EntryImports& entry = result_.entries[at];
            if (!entry.isPe || !entry.readProblem.empty()) continue;
            std::vector<std::string> names;
            std::set<std::string> own{lower_ascii(files_[at].name)};
            try {
                names = dll_names_in_data(*files_[at].data);
                own.insert(lower_ascii(read_image_exports(*files_[at].data).dllName));
            } catch (const PeError&) {
                continue;  // tables that can't be read are told where they are read
            }
            for (const ResolvedImport& import : entry.imports) own.insert(lower_ascii(import.library));
            auto ownName = [&](const std::string& name) {
                return own.count(lower_ascii(name)) || entry_named(name).has_value();
            };
            for (const std::string& text : names) {
                RuntimeLoad load = runtime_load(slot_, text, ownName);
                const std::string& name = load.name;
                bool allowed = allowed_.count(file_system_upper(import_name_units(name))) != 0;
                if (load.feature && allowed) continue;  // the vendor vouches the feature is on: in System32
                bool feature = load.feature;
                if (name.empty() || !reported.insert(file_system_upper(import_name_units(name))).second) continue;
                std::string where = quoted(name) + " is named in the data of " + quoted(files_[at].name) +
                                    ", which the tool may load by that name at run time (LoadLibrary)";
                if (feature) {
                    result_.warnings.push_back({at, where + ": it is part of Windows only where an optional feature is "
                                                            "turned on. " + search_sentence(name)});
                } else if (allowed) {
                    result_.warnings.push_back({at, where + ", and is allowed missing. " + search_sentence(name)});
                } else {
                    result_.warnings.push_back(
                        {at,
                         where + ", but it is neither in the " + slot_name(slot_) +
                             " pack nor part of Windows: if the tool needs it, it fails there. Add it to the " +
                             slot_name(slot_) + " files, or, when the tool does without it, give --allow-missing " +
                             display_text(name) + ". " + search_sentence(name),
                         missing_hints(name)});
                }
            }
        }
    }

    // A pack's DLL with the name of a Windows one: a KnownDLL or an API set is never loaded from
    // the pack; any other shadows Windows' own for the tool.
    void report_windows_names(size_t mainIndex) {
        std::string side = slot_name(slot_);
        for (size_t i = 0; i < files_.size(); ++i) {
            if (i == mainIndex || !is_ascii(files_[i].name)) continue;
            std::optional<WindowsDll> windows = windows_dll(slot_, import_name_units(files_[i].name));
            if (!windows) continue;
            std::string name = quoted(files_[i].name);
            std::string message =
                windows->knownDll || windows->apiSet
                    ? name + " in the " + side + " pack has the name of " +
                          (windows->apiSet ? "a Windows API set, which Windows resolves through its API set schema"
                                           : "a KnownDLL, which Windows always loads from System32") +
                          ": it will never load the pack's copy. Leave " + display_text(files_[i].name) +
                          " out of the pack"
                    : name + " in the " + side + " pack has the name of a Windows DLL: the tool will load the pack's " +
                          "copy instead of Windows' own (the tool's folder comes first in the DLL search). Leave " +
                          display_text(files_[i].name) + " out of the pack unless the tool needs that copy";
            result_.warnings.push_back({i, message});
        }
    }

    // The assemblies its manifests name and the .NET runtime it asks for (pack/program_needs.h).
    void report_program_needs(size_t mainIndex) {
        std::vector<LoadedFile> loaded;
        for (size_t at : order_) loaded.push_back({at, starts_tool(at, false)});
        ProgramNeedsInput input{slot_,
                                files_,
                                mainIndex,
                                loaded,
                                [this](const std::string& name) { return entry_named(name); },
                                [this](const std::string& name) {
                                    return allowed_.count(file_system_upper(import_name_units(name))) != 0;
                                }};
        check_program_needs(input, result_.problems, result_.warnings);
    }

    PackSlot slot_;
    const std::vector<ClosureFile>& files_;
    std::unordered_map<std::u16string, size_t> entryIndex_;  // by name upper-cased as the file system does
    std::set<std::u16string> allowed_;
    std::vector<std::optional<Link>> links_;            // one a file; set once it is reached
    std::vector<size_t> order_;                         // the reached files, in the order they were reached
    std::vector<std::optional<ImageExports>> exports_;  // one a file; read when first imported from
    std::set<size_t> unreadable_;                       // files whose exports can't be read
    std::vector<std::vector<size_t>> checked_;          // one an import: how many of its functions are checked
    std::vector<Unexported> unexported_;
    // A function of a Windows DLL that no list can tell: imported by entry at from library.
    struct Unchecked {
        size_t at;
        std::string library;
        bool delayed, forwarded;
        ImportedFunction function;
    };
    std::vector<Unchecked> unchecked_;
    ImportClosure result_;
};

}  // namespace

const char* import_source_words(ImportSource source) {
    switch (source) {
        case ImportSource::InPack: return "in the pack";
        case ImportSource::Windows: return "Windows";
        case ImportSource::AllowedMissing: return "allowed missing";
        case ImportSource::Missing: return "MISSING";
        case ImportSource::NotAscii: return "NOT ASCII";
    }
    return "";
}

ImportClosure import_closure(PackSlot slot, const std::vector<ClosureFile>& files, size_t mainIndex,
                             const std::vector<std::string>& allowedMissing) {
    return Closure(slot, files, allowedMissing).walk(mainIndex);
}
