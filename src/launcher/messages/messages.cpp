#include "messages/messages.h"

#include <zlib.h>

#include "build_settings.h"
#include "platform/platform.h"
#include "text/text.h"

static constexpr char16_t kDecompressionHead[] = u"Could not decompress resource! Error: ";

struct Message {
    MessageId id;  // the row's own id, so that a row missing or out of place doesn't compile
    const char16_t* text;
    uint32_t icon;
    int exitCode;  // what the run ends with after the message; listed in the README
};

static constexpr Message kMessages[] = {
    {kResourceNotFound, u"Resource not found! ", platform::MB_ICONWARNING, 1},
    {kCouldNotLoadResource, u"Could not load resource! ", platform::MB_ICONWARNING, 2},
    {kCouldNotCreateFile, u"Could not create resource file! ", platform::MB_ICONWARNING, 3},
    {kCouldNotWriteFile, u"Could not write resource file! ", platform::MB_ICONWARNING, 4},
    {kCouldNotDecompress, kDecompressionHead, platform::MB_ICONERROR, 5},
    {kNotEnoughMemory, u"Not enough memory to unpack the tool! ", platform::MB_ICONERROR, 6},
    {kCouldNotStartTool, u"Could not start the tool! ", platform::MB_ICONERROR, 7},
    {kNoUsableTempFolder, u"Could not use the temporary folder! ", platform::MB_ICONWARNING, 8},
    {kUnsafeStagingFolder, u"The unpacking folder is not a plain folder! ", platform::MB_ICONWARNING, 9},
    {kCouldNotSecureStagingFolder, u"Could not secure the unpacking folder! ", platform::MB_ICONWARNING, 10},
    {kCouldNotRemoveOldFiles, u"Could not remove the tool's old files! ", platform::MB_ICONWARNING, 11},
    // A network or redirected drive, one without access lists, or one mounted into a folder.
    {kUnsafeTempVolume, u"The temporary folder's drive can't keep files safe! ", platform::MB_ICONWARNING, 12},
    {kTempFolderNotUsers, u"The temporary folder is not the user's own! ", platform::MB_ICONWARNING, 13},
    {kMissingSystemFunction, u"This Windows lacks a function the launcher needs! ", platform::MB_ICONERROR, 14},
};

static_assert(sizeof(kMessages) / sizeof(kMessages[0]) == kMessageCount, "one row for every MessageId");

constexpr bool rows_are_in_order_with_own_codes(uint32_t row) {
    if (row == kMessageCount) return true;
    for (uint32_t earlier = 0; earlier < row; ++earlier) {
        if (kMessages[earlier].exitCode == kMessages[row].exitCode) return false;
    }
    return kMessages[row].id == row && kMessages[row].text != nullptr && kMessages[row].exitCode != 0 &&
           rows_are_in_order_with_own_codes(row + 1);
}
static_assert(rows_are_in_order_with_own_codes(0),
              "every row in MessageId's order, with a text and an exit code of its own other than 0");

static constexpr char16_t kUnknownZlibResult[] = u"Unknown error. ";  // the longest result text
static const char16_t kContactUs[] = u"Please contact us at ";
static const char16_t kCaption[] = u"Error";

// The longest message is the decompression message; the address gets what its buffer leaves.
template <uint32_t N>
constexpr uint32_t units_of(const char16_t (&)[N]) {
    return N - 1;
}
const uint32_t kAddressRoom =
    kMessageUnits - 1 - units_of(kDecompressionHead) - units_of(kUnknownZlibResult) - units_of(kContactUs);
static_assert(units_of(kSupportAddress) <= kAddressRoom,
              "the support address is too long: with it the longest message would not fit its buffer");

// No message is longer than the decompression message at its longest, for which the address's
// room is reckoned.
constexpr uint32_t units_of_text(const char16_t* text) { return *text == 0 ? 0 : 1 + units_of_text(text + 1); }
constexpr bool every_message_fits(uint32_t row) {
    return row == kMessageCount ||
           (units_of_text(kMessages[row].text) <= units_of(kDecompressionHead) + units_of(kUnknownZlibResult) &&
            every_message_fits(row + 1));
}
static_assert(every_message_fits(0), "a message longer than the one the support address's room is reckoned for");

static const char16_t* zlib_result_text(int result) {
    switch (result) {
        case Z_BUF_ERROR: return u"Z_BUF_ERROR. ";
        case Z_MEM_ERROR: return u"Z_MEM_ERROR. ";
        case Z_DATA_ERROR: return u"Z_DATA_ERROR. ";
        default: return kUnknownZlibResult;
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
    build_message(out, kDecompressionHead, zlib_result_text(zlibResult));
}

static MessageId g_shownMessage = kMessageCount;  // none

static void show(MessageId id, const char16_t* detail) {
    char16_t text[kMessageUnits];
    build_message(text, kMessages[id].text, detail);
    g_shownMessage = id;
    platform::MessageBoxW(nullptr, text, kCaption, kMessages[id].icon);
}

void show_error(MessageId id) { show(id, u""); }

void show_decompression_error(int zlibResult) { show(kCouldNotDecompress, zlib_result_text(zlibResult)); }

int exit_code_of_shown_message() { return g_shownMessage == kMessageCount ? 0 : kMessages[g_shownMessage].exitCode; }

void forget_shown_message() { g_shownMessage = kMessageCount; }
