// Conversions between the UTF-8 of Linux file names and command lines and the UTF-16 of the
// names that a pack carries.
#pragma once

#include <stdint.h>

#include <string>

// False (and out left unspecified) when text isn't well-formed UTF-8: overlong forms, encoded
// surrogates, values past U+10FFFF and cut-off sequences are all refused.
bool utf8_to_utf16(const std::string& text, std::u16string* out);

// Unpaired surrogates become U+FFFD, so that any name read from a pack can be printed.
std::string utf16_to_utf8(const std::u16string& text);

// units UTF-16LE code units read byte by byte from bytes.
std::u16string read_utf16le(const uint8_t* bytes, uint32_t units);

// Text read from a file, made safe to print and valid UTF-8: control characters become \r, \n,
// \t or \xHH (C1 controls \u0085 style), a backslash becomes \\, and what isn't text becomes
// \uD800 (an unpaired surrogate) or \xFF (a byte that isn't UTF-8). Everything else is kept.
std::string display_text(const std::u16string& text);
std::string display_text(const std::string& utf8);

// Text on its way to a terminal or a CI log (every message the tool prints): as display_text,
// but a backslash stays as it is, so that names a message quotes already escaped are shown once.
// No control character (ESC included) and no byte that isn't UTF-8 gets through.
std::string terminal_text(const std::string& utf8);
