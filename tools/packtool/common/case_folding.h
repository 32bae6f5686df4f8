// Upper-casing of Windows names for comparing them. Two rules, because two readers compare:
// - The launcher finds a pack's main executable among its entries, Windows looks up a
//   resource name and the loader a DLL, folding ASCII letters alone (upper_ascii in
//   launcher/text.h). Whatever must agree with them (the main executable's name, resource names)
//   uses upper_ascii_letters.
// - The file system decides whether two entries' files collide when the launcher writes them
//   into one folder: NTFS folds through its own upper-case table of single units, which covers
//   letters beyond ASCII (É and é are one file). Finding such duplicates uses
//   file_system_upper, which the C.UTF-8 locale's mapping approximates.
#pragma once

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <string>

#include "launcher/text.h"

// name with its ASCII letters upper-cased and every other unit as it is.
inline std::u16string upper_ascii_letters(std::u16string name) {
    for (char16_t& unit : name) unit = upper_ascii(unit);
    return name;
}

inline bool same_name_for_launcher(const std::u16string& a, const std::u16string& b) {
    return upper_ascii_letters(a) == upper_ascii_letters(b);
}

// The same rule for names held as ASCII text, such as the libraries an image imports (the
// loader finds a DLL by its name without regard to ASCII case).
inline bool same_ascii_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper_ascii(x) == upper_ascii(y); });
}

// One unit as NTFS upper-cases it; without the C.UTF-8 locale only ASCII letters are folded.
inline char16_t file_system_upper_unit(char16_t unit) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unit < 0x80 || utf8 == static_cast<locale_t>(0)) return upper_ascii(unit);
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    wint_t upper = towupper_l(unit, utf8);
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

// Two names are one file when these are equal, so a set of them finds duplicates in linear time.
inline std::u16string file_system_upper(std::u16string name) {
    for (char16_t& unit : name) unit = file_system_upper_unit(unit);
    return name;
}

inline bool same_file_on_windows(const std::u16string& a, const std::u16string& b) {
    return file_system_upper(a) == file_system_upper(b);
}
