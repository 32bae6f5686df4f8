#include "windows_names.h"

#include <locale.h>
#include <wctype.h>

#include <vector>

#include "launcher/pack_reader.h"

namespace {

std::vector<uint8_t> to_utf16le(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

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

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, alone or before an extension, name devices on
// Windows: CreateFileW would open the device instead of a file in the staging folder.
bool is_device_name(const std::u16string& name) {
    std::u16string stem = name.substr(0, name.find(u'.'));
    for (char16_t& unit : stem) unit = upper_unit(unit);
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (stem == device) return true;
    }
    bool numbered = stem.size() == 4 && stem[3] >= u'1' && stem[3] <= u'9';
    return numbered && (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0);
}

}  // namespace

std::string entry_name_problem(const std::u16string& name) {
    if (name.size() > kMaxEntryNameUnits) {
        return "is " + std::to_string(name.size()) + " UTF-16 units long; the most a name may have is " +
               std::to_string(kMaxEntryNameUnits);
    }
    std::vector<uint8_t> bytes = to_utf16le(name);
    if (!is_bare_file_name(bytes.data(), static_cast<uint32_t>(name.size()))) {
        return "is not a bare file name (it is empty, \".\" or \"..\", or holds \\, / or :)";
    }
    for (char16_t unit : name) {
        if (unit < 0x20 || std::u16string(u"<>\"|?*").find(unit) != std::u16string::npos) {
            return "holds a character that Windows doesn't allow in file names "
                   "(a control character or one of < > \" | ? *)";
        }
    }
    if (name.back() == u'.' || name.back() == u' ') {
        return "ends in a dot or a blank, which Windows drops from file names";
    }
    if (is_device_name(name)) return "is the name of a Windows device, not of a file";
    return "";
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
