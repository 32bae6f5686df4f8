#include "pack/windows_dlls.h"

#include <string.h>

#include <unordered_map>
#include <unordered_set>

#include "common/case_folding.h"
#include "pack/api_set_names.h"

namespace {

struct ListedDll {
    const char* name;
    bool knownDll;
    const char* feature;  // nullptr: none
};

// The lists without their comments (made at configure time by data/windows_dlls.cmake).
const ListedDll kX64Dlls[] = {
#include "windows_dlls_x64.inc"
};
const ListedDll kX86Dlls[] = {
#include "windows_dlls_x86.inc"
};
struct ApiSet {
    const char* contract;
    const char* host;  // the DLL it maps to (pack/windows_exports.cpp)
};
const ApiSet kApiSets[] = {
#include "api_sets.inc"
};

std::u16string folded(const char* name) { return file_system_upper(std::u16string(name, name + strlen(name))); }

using DllTable = std::unordered_map<std::u16string, WindowsDll>;

template <size_t N>
DllTable table_of(const ListedDll (&list)[N]) {
    DllTable table;
    for (const ListedDll& dll : list) table[folded(dll.name)] = {dll.knownDll, dll.feature ? dll.feature : "", false};
    return table;
}

const DllTable& dlls_for(PackSlot slot) {
    static const DllTable x64 = table_of(kX64Dlls);
    static const DllTable x86 = table_of(kX86Dlls);
    return slot == PackSlot::X64 ? x64 : x86;
}

bool is_api_set(std::u16string name) {
    static const std::unordered_set<std::u16string> contracts = [] {
        std::unordered_set<std::u16string> set;
        for (const ApiSet& api : kApiSets) set.insert(without_revision(folded(api.contract)));
        return set;
    }();
    const std::u16string dll = u".DLL";
    if (name.size() > dll.size() && name.compare(name.size() - dll.size(), dll.size(), dll) == 0)
        name.resize(name.size() - dll.size());
    size_t hyphen = name.rfind(u'-');
    if (hyphen == std::u16string::npos || hyphen + 1 == name.size()) return false;
    for (size_t i = hyphen + 1; i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9') return false;
    return contracts.count(without_revision(name)) != 0;
}

}  // namespace

std::optional<WindowsDll> windows_dll(PackSlot slot, const std::u16string& name) {
    std::u16string key = file_system_upper(name);
    const DllTable& table = dlls_for(slot);
    auto found = table.find(key);
    if (found != table.end()) return found->second;
    if (is_api_set(key)) return WindowsDll{false, "", true};
    return std::nullopt;
}
