/*
 * Decides whether a DLL name belongs to Windows by folding it to upper case once, then matching it
 * against two prefixes and a set of names folded the same way.
 */
#include "pack/windows_dlls.h"

#include <string.h>

#include <unordered_set>

#include "common/case_folding.h"

namespace {

// data/windows-dlls.txt without its comments, one string a name (made at configure time).
const char* const kWindowsDlls[] = {
#include "windows_dlls.inc"
};

// Built on the first call and kept for the rest of the run. Each char is widened to one UTF-16
// unit, which fits ASCII names only.
const std::unordered_set<std::u16string>& windows_dlls() {
    static const std::unordered_set<std::u16string> names = [] {
        std::unordered_set<std::u16string> folded;
        for (const char* name : kWindowsDlls)
            folded.insert(file_system_upper(std::u16string(name, name + strlen(name))));
        return folded;
    }();
    return names;
}

bool starts_with(const std::u16string& text, const std::u16string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool is_windows_dll(const std::u16string& name) {
    std::u16string folded = file_system_upper(name);
    // The prefixes are in upper case because the name is already folded.
    return starts_with(folded, u"API-MS-WIN-") || starts_with(folded, u"EXT-MS-") || windows_dlls().count(folded) != 0;
}
