#include "text/text.h"

#include "platform/platform.h"

uint32_t text_length(const char16_t* text) {
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

const char16_t* text_find(const char16_t* text, char16_t unit) {
    for (; *text != 0; ++text) {
        if (*text == unit) return text;
    }
    return nullptr;
}

bool text_starts_with(const char16_t* text, const char16_t* head) {
    for (; *head != 0; ++head, ++text) {
        if (*text != *head) return false;
    }
    return true;
}

bool text_append(char16_t* buffer, uint32_t capacity, const char16_t* source) {
    uint32_t length = text_length(buffer);
    while (*source != 0 && length + 1 < capacity) buffer[length++] = *source++;
    buffer[length] = 0;
    return *source == 0;
}

bool text_equal_ignoring_ascii_case(const char16_t* a, const char16_t* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (upper_ascii(*a) != upper_ascii(*b)) return false;
    }
    return *a == *b;
}

bool compose_path(char16_t* out, const char16_t* format, const char16_t* first, const char16_t* second) {
    // The format's own units besides its two "%s": none for "%s%s", the backslash for "%s\%s".
    uint32_t separator = text_length(format) - 4;
    uint32_t wanted = text_length(first) + separator + text_length(second);
    int written = platform::wsprintfW(out, format, first, second);
    return wanted <= kComposedMaxUnits && written >= 0 && static_cast<uint32_t>(written) == wanted;
}

bool text_append_number(char16_t* buffer, uint32_t capacity, uint32_t number) {
    char16_t digits[11];
    uint32_t at = 10;
    digits[at] = 0;
    do {
        digits[--at] = static_cast<char16_t>(u'0' + number % 10);
        number /= 10;
    } while (number != 0);
    return text_append(buffer, capacity, digits + at);
}
