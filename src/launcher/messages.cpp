#include "messages.h"

#include <zlib.h>

#include "../platform/platform.h"
#include "support_address.h"
#include "text.h"

static_assert(sizeof(kSupportAddress) / sizeof(kSupportAddress[0]) - 1 <= 185,
              "the support address holds at most 185 UTF-16 units, so that every message fits its buffer");

const char16_t kResourceNotFound[] = u"Resource not found! ";
const char16_t kCouldNotLoadResource[] = u"Could not load resource! ";
const char16_t kCouldNotCreateFile[] = u"Could not create resource file! ";
const char16_t kCouldNotWriteFile[] = u"Could not write resource file! ";
const char16_t kNotEnoughMemory[] = u"Not enough memory to unpack the tool! ";
const char16_t kCouldNotStartTool[] = u"Could not start the tool! ";
const char16_t kNoUsableTempFolder[] = u"Could not use the temporary folder! ";
const char16_t kUnsafeStagingFolder[] = u"The unpacking folder is not a plain folder! ";
const char16_t kCouldNotSecureStagingFolder[] = u"Could not secure the unpacking folder! ";

static const char16_t kContactUs[] = u"Please contact us at ";
static const char16_t kCaption[] = u"Error";

static const char16_t* zlib_result_text(int result) {
    switch (result) {
        case Z_BUF_ERROR: return u"Z_BUF_ERROR. ";
        case Z_MEM_ERROR: return u"Z_MEM_ERROR. ";
        case Z_DATA_ERROR: return u"Z_DATA_ERROR. ";
        default: return u"Unknown error. ";
    }
}

static void build_message(char16_t* out, const char16_t* head, const char16_t* detail) {
    out[0] = 0;
    text_append(out, kMessageUnits, head);
    text_append(out, kMessageUnits, detail);
    text_append(out, kMessageUnits, kContactUs);
    text_append(out, kMessageUnits, kSupportAddress);
}

void build_decompression_message(char16_t* out, int zlibResult) {
    build_message(out, u"Could not decompress resource! Error: ", zlib_result_text(zlibResult));
}

void show_message(const char16_t* text, uint32_t iconType) {
    platform::MessageBoxW(nullptr, text, kCaption, iconType);
}

void show_error(const char16_t* head, uint32_t iconType) {
    char16_t text[kMessageUnits];
    build_message(text, head, u"");
    show_message(text, iconType);
}
