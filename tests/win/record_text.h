// Writing UTF-16 text as one escaped UTF-8 line, shared by the test programs.
//
// Escaping keeps every record one line: '%' and every unit below 0x20 become %XX (the byte in
// hex), so tabs, line breaks and the like in a command line or a box text survive the trip to the
// host side, which undoes exactly this escaping.
#pragma once

#include <windows.h>

#include <stddef.h>

typedef struct {
    char* data;
    size_t length;
    size_t capacity;
} TextBuffer;

void text_append_bytes(TextBuffer* buffer, const char* bytes, size_t length);
void text_append_ascii(TextBuffer* buffer, const char* text);
void text_append_escaped(TextBuffer* buffer, const wchar_t* text);
void text_append_number(TextBuffer* buffer, unsigned long value);

// Appends the whole buffer to the file in one write; returns FALSE when the file can't be written.
BOOL text_append_to_file(const TextBuffer* buffer, const wchar_t* path);

// The whole content of a UTF-8 file as UTF-16 (NUL-terminated, from the heap), or NULL.
wchar_t* read_utf8_file(const wchar_t* path);
