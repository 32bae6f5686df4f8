#include "messages.h"

#include <zlib.h>

#include "../platform/platform.h"
#include "build_settings.h"
#include "text.h"

struct Message {
    const char16_t* text;
    uint32_t icon;
};

// In MessageId's order.
static const Message kMessages[kMessageCount] = {
    {u"Resource not found! ", platform::MB_ICONWARNING},
    {u"Could not load resource! ", platform::MB_ICONWARNING},
    {u"Could not create resource file! ", platform::MB_ICONWARNING},
    {u"Could not write resource file! ", platform::MB_ICONWARNING},
    {u"Not enough memory to unpack the tool! ", platform::MB_ICONERROR},
    {u"Could not start the tool! ", platform::MB_ICONERROR},
    {u"Could not use the temporary folder! ", platform::MB_ICONWARNING},
    {u"The unpacking folder is not a plain folder! ", platform::MB_ICONWARNING},
    {u"Could not secure the unpacking folder! ", platform::MB_ICONWARNING},
    {u"Could not remove the tool's old files! ", platform::MB_ICONWARNING},
};

static const char16_t kDecompressionHead[] = u"Could not decompress resource! Error: ";
static const char16_t kUnknownZlibResult[] = u"Unknown error. ";  // the longest result text
static const char16_t kContactUs[] = u"Please contact us at ";
static const char16_t kCaption[] = u"Error";

// The longest message is the decompression message; the address gets what its buffer leaves.
template <uint32_t N>
constexpr uint32_t units_of(const char16_t (&)[N]) {
    // N counts the literal's NUL, which takes up room only once in the joined text.
    return N - 1;
}
// Works out as 260 - 1 - 38 - 15 - 21 = 185 units for the address.
const uint32_t kAddressRoom =
    kMessageUnits - 1 - units_of(kDecompressionHead) - units_of(kUnknownZlibResult) - units_of(kContactUs);
static_assert(units_of(kSupportAddress) <= kAddressRoom,
              "the support address is too long: with it the longest message would not fit its buffer");

static const char16_t* zlib_result_text(int result) {
    switch (result) {
        case Z_BUF_ERROR: return u"Z_BUF_ERROR. ";
        case Z_MEM_ERROR: return u"Z_MEM_ERROR. ";
        case Z_DATA_ERROR: return u"Z_DATA_ERROR. ";
        default: return kUnknownZlibResult;
    }
}

// The results of text_append go unchecked because the asserted room covers the longest case. A new
// head with its detail must stay within the 53 units of the decompression head and the unknown
// result, or that sum no longer holds. The pieces are joined without separators, so each brings
// its own trailing blank.
static void build_message(char16_t* out, const char16_t* head, const char16_t* detail) {
    out[0] = 0;
    text_append(out, kMessageUnits, head);
    text_append(out, kMessageUnits, detail);
    text_append(out, kMessageUnits, kContactUs);
    text_append(out, kMessageUnits, kSupportAddress);
}

void build_decompression_message(char16_t* out, int zlibResult) {
    build_message(out, kDecompressionHead, zlib_result_text(zlibResult));
}

void show_error(MessageId id) {
    char16_t text[kMessageUnits];
    build_message(text, kMessages[id].text, u"");
    platform::MessageBoxW(nullptr, text, kCaption, kMessages[id].icon);
}

void show_decompression_error(int zlibResult) {
    char16_t text[kMessageUnits];
    build_decompression_message(text, zlibResult);
    platform::MessageBoxW(nullptr, text, kCaption, platform::MB_ICONERROR);
}
