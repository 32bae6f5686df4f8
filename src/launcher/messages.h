// Every message the launcher shows: one box titled "Error", no owner, OK only. Each text is
// followed by "Please contact us at " and the support address.
#pragma once

#include <stdint.h>

enum MessageId {
    kResourceNotFound,
    kCouldNotLoadResource,
    kCouldNotCreateFile,
    kCouldNotWriteFile,
    kNotEnoughMemory,
    kCouldNotStartTool,
    kNoUsableTempFolder,
    kUnsafeStagingFolder,
    kCouldNotSecureStagingFolder,
    kCouldNotRemoveOldFiles,
    kMessageCount
};

const uint32_t kMessageUnits = 260;  // a message's buffer, NUL included

// "Could not decompress resource! Error: ", the result text of zlib's code, "Please contact us at "
// and the support address, into out (kMessageUnits units).
void build_decompression_message(char16_t* out, int zlibResult);

// Shows the message with its icon.
void show_error(MessageId id);

// Shows zlib's failure, with the icon of a failed decompression.
void show_decompression_error(int zlibResult);
