#include "held/set_aside_names.h"

#include "text/text.h"

static const char16_t kSuffix[] = u".old-";

bool compose_set_aside_name(char16_t* out, uint32_t capacity, const char16_t* folderName, uint32_t attempt,
                            uint32_t processId, uint32_t ticks) {
    out[0] = 0;
    if (!text_append(out, capacity, folderName) || !text_append(out, capacity, kSuffix)) return false;
    if (attempt < kNumberedSetAsideNames) return text_append_number(out, capacity, attempt + 1);
    return text_append_number(out, capacity, processId) && text_append(out, capacity, u"-") &&
           text_append_number(out, capacity, ticks);
}

static bool is_digit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Digits, at least one; the first unit after them.
static const char16_t* skip_digits(const char16_t* at) {
    if (!is_digit(*at)) return nullptr;
    while (is_digit(*at)) ++at;
    return at;
}

bool is_set_aside_name(const char16_t* name, const char16_t* folderName) {
    const char16_t* at = name;
    for (const char16_t* expected = folderName; *expected != 0; ++expected, ++at)
        if (upper_ascii(*at) != upper_ascii(*expected)) return false;
    for (const char16_t* expected = kSuffix; *expected != 0; ++expected, ++at)
        if (upper_ascii(*at) != upper_ascii(*expected)) return false;
    at = skip_digits(at);
    if (at != nullptr && *at == u'-') at = skip_digits(at + 1);
    return at != nullptr && *at == 0;
}
