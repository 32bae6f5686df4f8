#include "pack/windows_exports.h"

#include <string.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pack/api_set_names.h"

namespace {

// The lists as they are in data/ (made into one literal each by data/windows_dlls.cmake).
const char kX64Exports[] =
#include "windows_exports_x64.inc"
    ;
const char kX86Exports[] =
#include "windows_exports_x86.inc"
    ;

struct ApiSet {
    const char* contract;
    const char* host;
};
const ApiSet kApiSetHosts[] = {
#include "api_sets.inc"
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// A DLL name as the lists key it: lower case, ".dll" added when it has no extension, and for a
// contract its name up to its last hyphen (Windows' schema lookup ignores the revision after it).
std::string dll_key(const std::string& library) {
    std::string key = lower(library);
    if (key.find('.') == std::string::npos) key += ".dll";
    if (key.rfind("api-ms-", 0) == 0 || key.rfind("ext-ms-", 0) == 0)
        key = without_revision(key.substr(0, key.rfind('.')));
    return key;
}

using Exports = std::unordered_map<std::string, std::unordered_set<std::string>>;

// "[name.dll]" starts a DLL's functions, one a line; "# " starts a comment, "#12" is an ordinal.
Exports parse(const char* text) {
    Exports exports;
    std::unordered_set<std::string>* current = nullptr;
    for (const char* at = text; *at;) {
        const char* end = strchr(at, '\n');
        std::string line = end ? std::string(at, end) : std::string(at);
        at = end ? end + 1 : at + line.size();
        if (line.empty() || (line[0] == '#' && (line.size() == 1 || line[1] < '0' || line[1] > '9'))) continue;
        if (line.front() == '[' && line.back() == ']')
            current = &exports[dll_key(line.substr(1, line.size() - 2))];
        else if (current)
            current->insert(line);
    }
    return exports;
}

const Exports& exports_for(PackSlot slot) {
    static const Exports x64 = parse(kX64Exports);
    static const Exports x86 = parse(kX86Exports);
    return slot == PackSlot::X64 ? x64 : x86;
}

// The DLL an API set contract maps to, "" when it isn't one.
std::string api_set_host(const std::string& key) {
    static const std::unordered_map<std::string, std::string> hosts = [] {
        std::unordered_map<std::string, std::string> map;
        for (const ApiSet& set : kApiSetHosts) map[dll_key(std::string(set.contract) + ".dll")] = set.host;
        return map;
    }();
    auto found = hosts.find(key);
    return found == hosts.end() ? "" : found->second;
}

// The lists of library: its own, and for a contract its host's; those not known left out.
std::vector<const std::unordered_set<std::string>*> lists_of(PackSlot slot, const std::string& library) {
    const Exports& exports = exports_for(slot);
    std::string key = dll_key(library);
    std::string host = api_set_host(key);
    std::vector<const std::unordered_set<std::string>*> lists;
    for (const std::string& dll : {key, host.empty() ? host : dll_key(host)}) {
        auto found = dll.empty() ? exports.end() : exports.find(dll);
        if (found != exports.end()) lists.push_back(&found->second);
    }
    return lists;
}

}  // namespace

bool windows_exports_known(PackSlot slot, const std::string& library) { return !lists_of(slot, library).empty(); }

WindowsExport windows_export(PackSlot slot, const std::string& library, const ImportedFunction& function) {
    std::string entry = function.byOrdinal ? "#" + std::to_string(function.ordinal) : function.name;
    std::vector<const std::unordered_set<std::string>*> lists = lists_of(slot, library);
    for (const std::unordered_set<std::string>* list : lists)
        if (list->count(entry)) return WindowsExport::Exported;
    bool known = !lists.empty();
    // Windows numbers the exports of most of its DLLs anew in each build: an ordinal no list
    // names can't be told absent.
    return known && !function.byOrdinal ? WindowsExport::NotExported : WindowsExport::Unknown;
}
