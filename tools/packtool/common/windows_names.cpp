#include "common/windows_names.h"

#include <locale.h>
#include <wctype.h>

namespace {

// NTFS compares names through an upper-case table of single units; the C.UTF-8 locale's
// mapping is close to it. Without that locale only ASCII letters are folded.
char16_t upper_unit(char16_t unit) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unit < 0x80 || utf8 == static_cast<locale_t>(0)) {
        return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    wint_t upper = towupper_l(unit, utf8);
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

}  // namespace

std::string file_name_fault_words(FileNameFault fault) {
    switch (fault) {
        case kFileNameAllowed: return "";
        case kFileNameEmpty: return "is empty";
        case kFileNameTooLong:
            return "is longer than the " + std::to_string(kMaxEntryNameUnits) + " UTF-16 units a name may have";
        case kFileNameDotOrDotDot: return "is \".\" or \"..\", which name a folder, not a file";
        case kFileNameHasFolderOrDrive:
            return "holds \\, / or :, but a pack holds bare file names (no folder or drive part)";
        case kFileNameHasReservedUnit:
            return "holds a character that Windows doesn't allow in file names "
                   "(a control character or one of < > \" | ? *)";
        case kFileNameEndsInDotOrBlank: return "ends in a dot or a blank, which Windows drops from file names";
        case kFileNameIsDevice:
            return "is the name of a Windows device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$), "
                   "not of a file";
    }
    return "is not a usable file name";
}

std::string entry_name_problem(const std::u16string& name) {
    if (name.size() > kMaxEntryNameUnits) {
        return "is " + std::to_string(name.size()) + " UTF-16 units long; the most a name may have is " +
               std::to_string(kMaxEntryNameUnits);
    }
    return file_name_fault_words(file_name_fault(name.data(), static_cast<uint32_t>(name.size())));
}

std::u16string windows_upper(std::u16string name) {
    for (char16_t& unit : name) unit = upper_unit(unit);
    return name;
}

bool same_windows_name(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper_unit(a[i]) != upper_unit(b[i])) return false;
    }
    return true;
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
