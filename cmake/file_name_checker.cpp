// Checks a name, read as UTF-8 from the file given, by the launcher's own file-name rule
// (src/launcher/pack_reader/file_names.cpp): the build runs it at configure time on the staging folder's name.
// Prints what the rule says and exits 0 when the name is allowed, 1 when it is not.
#include "pack_reader/file_names.h"

#include <cstdio>
#include <string>

namespace {

// UTF-8 to UTF-16; false for bytes that aren't UTF-8.
bool to_utf16(const std::string& in, std::u16string& out) {
    for (size_t i = 0; i < in.size();) {
        unsigned char lead = static_cast<unsigned char>(in[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= in.size()) return false;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(in[i + k]);
            if ((next >> 6) != 2) return false;
            code = code << 6 | (next & 0x3F);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return true;
}

const char* describe(FileNameFault fault) {
    switch (fault) {
        case kFileNameAllowed: return "allowed";
        case kFileNameEmpty: return "is empty";
        case kFileNameTooLong: return "is longer than 259 UTF-16 units";
        case kFileNameDotOrDotDot: return "is \".\" or \"..\"";
        case kFileNameHasFolderOrDrive: return "holds \\, / or :, so it is a path, not a bare name";
        case kFileNameHasReservedUnit: return "holds one of < > \" | ? * or a control character";
        case kFileNameEndsInDotOrBlank: return "ends in a dot or a blank, which Windows drops";
        case kFileNameIsDevice:
            return "names a Windows device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with any extension)";
    }
    return "breaks a file-name rule";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) return 2;
    std::string name;
    for (int c; (c = std::fgetc(file)) != EOF;) name += static_cast<char>(c);
    std::fclose(file);
    std::u16string units;
    if (!to_utf16(name, units)) {
        std::printf("is not UTF-8 text");
        return 1;
    }
    FileNameFault fault = file_name_fault(units.data(), static_cast<uint32_t>(units.size()));
    std::printf("%s", describe(fault));
    return fault == kFileNameAllowed ? 0 : 1;
}
