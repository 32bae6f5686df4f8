#include "held/final_path.h"

static bool starts_with(const char16_t* text, const char16_t* head) {
    for (; *head != 0; ++head, ++text) {
        if (*text != *head) return false;
    }
    return true;
}

void strip_final_path_prefix(char16_t* path) {
    uint32_t drop = 0;
    if (starts_with(path, u"\\\\?\\UNC\\")) {
        drop = 6;  // keeps "\\" before the server, in the place of "C\"
        path[6] = u'\\';
    } else if (starts_with(path, u"\\\\?\\")) {
        drop = 4;
    }
    uint32_t i = 0;
    for (; path[i + drop] != 0; ++i) path[i] = path[i + drop];
    path[i] = 0;
}
