#include "held/final_path.h"

void strip_final_path_prefix(char16_t* path) {
    uint32_t drop = 0;
    if (text_starts_with(path, u"\\\\?\\UNC\\")) {
        drop = 6;  // keeps "\\" before the server, in the place of "C\"
        path[6] = u'\\';
    } else if (text_starts_with(path, u"\\\\?\\")) {
        drop = 4;
    }
    uint32_t i = 0;
    for (; path[i + drop] != 0; ++i) path[i] = path[i + drop];
    path[i] = 0;
}
