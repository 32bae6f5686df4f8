#include "pack_reader/file_names.h"

#include "text/text.h"  // upper_ascii, inline: the release tools link this file without text.cpp

static const uint32_t kLongestDeviceStem = 7;  // CONOUT$

static bool is_reserved_unit(char16_t unit) {
    return unit < 0x20 || unit == u'<' || unit == u'>' || unit == u'"' || unit == u'|' || unit == u'?' || unit == u'*';
}

// Windows counts 0-9 and the superscripts 1, 2 and 3 as the digit of COMn and LPTn.
static bool is_device_digit(char16_t unit) {
    return (unit >= u'0' && unit <= u'9') || unit == 0x00B9 || unit == 0x00B2 || unit == 0x00B3;
}

static bool stem_equals(const char16_t* stem, uint32_t units, const char16_t* device) {
    uint32_t i = 0;
    for (; i < units; ++i) {
        if (device[i] == 0 || upper_ascii(stem[i]) != device[i]) return false;
    }
    return device[i] == 0;
}

// The part before the first dot names the device, and Windows ignores blanks before that dot:
// "nul .txt" and "AUX.dll" open devices as "NUL" and "CON" do.
static bool is_device_name(const char16_t* name, uint32_t units) {
    uint32_t stem = 0;
    while (stem < units && name[stem] != u'.') ++stem;
    while (stem > 0 && name[stem - 1] == u' ') --stem;
    if (stem > kLongestDeviceStem) return false;
    static const char16_t* const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const char16_t* device : kDevices) {
        if (stem_equals(name, stem, device)) return true;
    }
    return stem == 4 && is_device_digit(name[3]) && (stem_equals(name, 3, u"COM") || stem_equals(name, 3, u"LPT"));
}

FileNameFault file_name_fault(const char16_t* name, uint32_t units) {
    if (units == 0) return kFileNameEmpty;
    if (units > kMaxFileNameUnits) return kFileNameTooLong;
    if (name[0] == u'.' && (units == 1 || (units == 2 && name[1] == u'.'))) return kFileNameDotOrDotDot;
    for (uint32_t i = 0; i < units; ++i) {
        if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':') return kFileNameHasFolderOrDrive;
    }
    for (uint32_t i = 0; i < units; ++i) {
        if (is_reserved_unit(name[i])) return kFileNameHasReservedUnit;
    }
    if (name[units - 1] == u'.' || name[units - 1] == u' ') return kFileNameEndsInDotOrBlank;
    if (is_device_name(name, units)) return kFileNameIsDevice;
    return kFileNameAllowed;
}

FileNameFault file_name_fault_le(const uint8_t* name, uint32_t units) {
    char16_t copy[kMaxFileNameUnits];
    if (units > kMaxFileNameUnits) return kFileNameTooLong;
    for (uint32_t i = 0; i < units; ++i) copy[i] = static_cast<char16_t>(name[2 * i] | name[2 * i + 1] << 8);
    return file_name_fault(copy, units);
}

bool same_file_name_le(const uint8_t* a, const uint8_t* b, uint32_t units) {
    for (uint32_t i = 0; i < units; ++i) {
        char16_t unitA = static_cast<char16_t>(a[2 * i] | a[2 * i + 1] << 8);
        char16_t unitB = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
        if (upper_ascii(unitA) != upper_ascii(unitB)) return false;
    }
    return true;
}
