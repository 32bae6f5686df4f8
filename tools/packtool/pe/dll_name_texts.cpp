#include "pe/dll_name_texts.h"

#include <algorithm>
#include <set>

namespace {

const uint32_t kScnCode = 0x20;
const size_t kMaxName = 255;

bool name_char(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '+' || c == '$' || c == '~';
}

// What a name can't follow: a folder separator, a drive's colon, a format's percent sign.
bool path_or_format(uint32_t c) { return c == '\\' || c == '/' || c == ':' || c == '%'; }

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// ".dll" in the case of the name before it: "kernel32.dll", "Kernel32.dll", "KERNEL32.DLL"; not a
// type's name such as Go's "syscall.DLL".
bool dll_ending(const std::string& run) {
    std::string tail = run.substr(run.size() - 4);
    if (tail == ".dll") return true;
    if (tail != ".DLL") return false;
    for (size_t k = 0; k + 4 < run.size(); ++k)
        if (run[k] >= 'a' && run[k] <= 'z') return false;
    return true;
}

bool data_section(const Section& s) {
    if (s.characteristics & kScnCode) return false;
    for (const char* skipped : {".rsrc", ".reloc", ".pdata", ".idata", ".didat", ".edata", ".tls"})
        if (s.name == skipped) return false;
    return true;
}

// A section's bytes read as units: bytes, or UTF-16 units from the byte at parity.
struct Units {
    const uint8_t* bytes;
    size_t count;
    bool wide;
    uint32_t operator[](size_t i) const { return wide ? uint32_t(bytes[2 * i] | bytes[2 * i + 1] << 8) : bytes[i]; }
    size_t size() const { return count; }
};

// The names in units, each run of name characters that ends in ".dll" and then a NUL.
void find_names(const Units& units, std::vector<std::string>& names, std::set<std::string>& seen) {
    size_t i = 0;
    while (i < units.size()) {
        if (!name_char(units[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < units.size() && name_char(units[i])) ++i;
        // A name as LoadLibrary takes it ends in a NUL; the run before it may hold other texts
        // that a compiler packed without a NUL between them, so what is kept is the run itself,
        // whose tail is the name (pack/runtime_loads.cpp looks for a known one among its tails).
        if (i == units.size() || units[i] != 0) continue;
        if (start > 0 && path_or_format(units[start - 1])) continue;
        // A file name has at most 255 units: of a longer run only its tail can be one.
        std::string run;
        for (size_t k = i - std::min<size_t>(i - start, kMaxName); k < i; ++k) run += char(units[k]);
        if (run.size() <= 4 || run[0] == '.' || !dll_ending(run)) continue;
        if (seen.insert(lower(run)).second) names.push_back(run);
    }
}

}  // namespace

std::vector<std::string> dll_names_in_data(const Bytes& bytes) {
    PeLayout layout = read_pe_layout(bytes);
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const Section& s : layout.sections) {
        if (!data_section(s) || s.pointerToRawData >= bytes.size()) continue;
        uint64_t end = std::min<uint64_t>(bytes.size(), uint64_t(s.pointerToRawData) + s.sizeOfRawData);
        const uint8_t* data = bytes.data() + s.pointerToRawData;
        size_t size = size_t(end - s.pointerToRawData);
        find_names({data, size, false}, names, seen);
        for (size_t odd = 0; odd < 2 && size > odd; ++odd)  // UTF-16 at either byte parity
            find_names({data + odd, (size - odd) / 2, true}, names, seen);
    }
    return names;
}
