#include "common/utf_text.h"

#include "common/byte_order.h"
#include "common/hex.h"

namespace {

// Length of the sequence that lead starts and the bits the lead byte contributes, or 0.
int sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;  // C0 and C1 could only start overlong forms
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void append_utf16(char32_t code, std::u16string* out) {
    if (code < 0x10000) {
        out->push_back(static_cast<char16_t>(code));
        return;
    }
    code -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}

void append_utf8(char32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | code >> 6));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | code >> 12));
        out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | code >> 18));
        out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool is_surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

}  // namespace

bool utf8_to_utf16(const std::string& text, std::u16string* out) {
    static const char32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        int length = sequence_length(lead);
        if (length == 0 || text.size() - i < static_cast<size_t>(length)) return false;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < kSmallestOfLength[length] || code > 0x10FFFF || is_surrogate(code)) return false;
        append_utf16(code, out);
        i += length;
    }
    return true;
}

// The code point at text[*i], a surrogate pair read whole; an unpaired surrogate comes back as
// itself. *i is left on the code point's last unit.
static char32_t code_point_at(const std::u16string& text, size_t* i) {
    char32_t unit = text[*i];
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool lowFollows = *i + 1 < text.size() && text[*i + 1] >= 0xDC00 && text[*i + 1] <= 0xDFFF;
    if (!high || !lowFollows) return unit;
    ++*i;
    return 0x10000 + ((unit - 0xD800) << 10) + (text[*i] - 0xDC00);
}

std::string utf16_to_utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = code_point_at(text, &i);
        append_utf8(is_surrogate(code) ? 0xFFFD : code, &out);
    }
    return out;
}

std::u16string read_utf16le(const uint8_t* bytes, uint32_t units) {
    std::u16string text(units, u'\0');
    for (uint32_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(le16_at(bytes + 2 * i));
    return text;
}

namespace {

std::string hex_escape(const char* prefix, uint32_t value, int digits) { return prefix + hex_digits(value, digits); }

// keepBackslash: text already shown once (a message quoting escaped names) keeps its escapes.
void append_display(char32_t code, std::string* out, bool keepBackslash) {
    switch (code) {
        case '\r': *out += "\\r"; return;
        case '\n': *out += "\\n"; return;
        case '\t': *out += "\\t"; return;
        case '\\': *out += keepBackslash ? "\\" : "\\\\"; return;
        default: break;
    }
    if (code < 0x20 || code == 0x7F)
        *out += hex_escape("\\x", code, 2);
    else if (code >= 0x80 && code <= 0x9F)
        *out += hex_escape("\\u", code, 4);
    else
        append_utf8(code, out);
}

std::string shown(const std::u16string& text, bool keepBackslash) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = code_point_at(text, &i);
        if (is_surrogate(code))
            out += hex_escape("\\u", code, 4);
        else
            append_display(code, &out, keepBackslash);
    }
    return out;
}

std::string shown(const std::string& utf8, bool keepBackslash) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t length = 1;
        while (i + length <= utf8.size() && length <= 4) {
            std::u16string decoded;
            if (utf8_to_utf16(utf8.substr(i, length), &decoded)) {
                out += shown(decoded, keepBackslash);
                break;
            }
            ++length;
        }
        if (i + length > utf8.size() || length > 4) {
            out += hex_escape("\\x", static_cast<unsigned char>(utf8[i]), 2);
            length = 1;
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string display_text(const std::u16string& text) { return shown(text, false); }

std::string display_text(const std::string& utf8) { return shown(utf8, false); }

std::string terminal_text(const std::string& utf8) { return shown(utf8, true); }
