#include "record_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void text_append_bytes(TextBuffer* buffer, const char* bytes, size_t length) {
    if (buffer->length + length + 1 > buffer->capacity) {
        size_t capacity = (buffer->capacity + length + 1) * 2;
        char* grown = (char*)realloc(buffer->data, capacity);
        if (!grown) ExitProcess(250);
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    memcpy(buffer->data + buffer->length, bytes, length);
    buffer->length += length;
    buffer->data[buffer->length] = 0;
}

void text_append_ascii(TextBuffer* buffer, const char* text) { text_append_bytes(buffer, text, strlen(text)); }

void text_append_number(TextBuffer* buffer, unsigned long value) {
    char digits[16];
    snprintf(digits, sizeof digits, "%lu", value);
    text_append_ascii(buffer, digits);
}

void text_append_escaped(TextBuffer* buffer, const wchar_t* text) {
    int units = (int)wcslen(text);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, NULL, 0, NULL, NULL);
    char* utf8 = (char*)malloc((size_t)bytes + 1);
    if (!utf8) ExitProcess(250);
    WideCharToMultiByte(CP_UTF8, 0, text, units, utf8, bytes, NULL, NULL);
    for (int i = 0; i < bytes; ++i) {
        unsigned char c = (unsigned char)utf8[i];
        if (c < 0x20 || c == '%') {
            char escape[4];
            snprintf(escape, sizeof escape, "%%%02X", c);
            text_append_bytes(buffer, escape, 3);
        } else {
            text_append_bytes(buffer, (const char*)&c, 1);
        }
    }
    free(utf8);
}

BOOL text_append_to_file(const TextBuffer* buffer, const wchar_t* path) {
    // FILE_APPEND_DATA alone makes every write land at the end, so records of programs that run
    // at the same time don't overwrite each other.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    BOOL ok = WriteFile(file, buffer->data, (DWORD)buffer->length, &written, NULL) && written == buffer->length;
    CloseHandle(file);
    return ok;
}

wchar_t* read_utf8_file(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return NULL;
    DWORD size = GetFileSize(file, NULL);
    char* bytes = (char*)malloc((size_t)size + 1);
    DWORD got = 0;
    BOOL ok = bytes && ReadFile(file, bytes, size, &got, NULL) && got == size;
    CloseHandle(file);
    if (!ok) {
        free(bytes);
        return NULL;
    }
    int units = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)size, NULL, 0);
    wchar_t* text = (wchar_t*)malloc(((size_t)units + 1) * sizeof(wchar_t));
    if (text) {
        MultiByteToWideChar(CP_UTF8, 0, bytes, (int)size, text, units);
        text[units] = 0;
    }
    free(bytes);
    return text;
}
