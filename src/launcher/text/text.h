// UTF-16 text helpers over NUL-terminated char16_t strings. The image has no C runtime, so the
// launcher brings the few it needs.
#pragma once

#include <stdint.h>

// Length in units, without the NUL.
uint32_t text_length(const char16_t* text);

// Appends number in decimal digits, as text_append appends a text.
bool text_append_number(char16_t* buffer, uint32_t capacity, uint32_t number);

// The first occurrence of unit in text (as wcschr does), or nullptr.
const char16_t* text_find(const char16_t* text, char16_t unit);

// Whether text begins with head, unit for unit.
bool text_starts_with(const char16_t* text, const char16_t* head);

// Appends source to the text in buffer (capacity units, NUL included), cutting what doesn't fit.
// Returns false when it had to cut.
bool text_append(char16_t* buffer, uint32_t capacity, const char16_t* source);

// The unit upper-cased if it is an ASCII letter: the case folding every Windows file system does.
inline char16_t upper_ascii(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
}

// Whether two texts are equal but for the case of ASCII letters, as Windows compares paths.
bool text_equal_ignoring_ascii_case(const char16_t* a, const char16_t* b);

// The largest composed path: what wsprintfW writes at most, NUL not counted.
const uint32_t kComposedMaxUnits = 1023;
// The buffer of a composed path.
const uint32_t kPathBufferUnits = kComposedMaxUnits + 1;
// The longest path a program can be started from without the "\\?\" form: MAX_PATH, 260 units
// with the NUL. The main executable path is held to it.
const uint32_t kMainExecutablePathUnits = 260;

// The buffer of the temporary directory path and of a command line: Windows' limit for a
// command line, 32,767 units with the NUL, and one more.
const uint32_t kTextBufferUnits = 32768;

// Composes two texts into out (kPathBufferUnits units) by the platform's wsprintfW, with format
// "%s%s" or "%s\%s", and tells whether the whole text fitted.
bool compose_path(char16_t* out, const char16_t* format, const char16_t* first, const char16_t* second);
