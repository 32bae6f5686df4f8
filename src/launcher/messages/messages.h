// Every message the launcher shows: one box titled "Error", no owner, OK only. Each text is
// followed by "Please contact us at " and the support address. Each message has its own exit
// code, which the run ends with after showing it, so that a script that starts the launcher can
// tell what stopped it; 0 is a run that started the tool.
#pragma once

#include <stdint.h>

enum MessageId {
    kResourceNotFound,
    kCouldNotLoadResource,
    kCouldNotCreateFile,
    kCouldNotWriteFile,
    kCouldNotDecompress,
    kNotEnoughMemory,
    kCouldNotStartTool,
    kNoUsableTempFolder,
    kUnsafeStagingFolder,
    kCouldNotSecureStagingFolder,
    kCouldNotRemoveOldFiles,
    kUnsafeTempVolume,
    kTempFolderNotUsers,
    kMissingSystemFunction,
    kMessageCount
};

const uint32_t kMessageUnits = 260;  // a message's buffer, NUL included

// "Could not decompress resource! Error: ", the result text of zlib's code, "Please contact us at "
// and the support address, into out (kMessageUnits units).
void build_decompression_message(char16_t* out, int zlibResult);

// Shows the message with its icon.
void show_error(MessageId id);

// Shows zlib's failure, kCouldNotDecompress with the result's name.
void show_decompression_error(int zlibResult);

// The exit code of the message shown since forget_shown_message, or 0 when none was. A run
// shows at most one message.
int exit_code_of_shown_message();
void forget_shown_message();
