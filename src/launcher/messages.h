// Every message the launcher shows: one box titled "Error", no owner, OK only.
#pragma once

#include <stdint.h>

// Each text is followed by "Please contact us at " and the support address.
extern const char16_t kResourceNotFound[];
extern const char16_t kCouldNotLoadResource[];
extern const char16_t kCouldNotCreateFile[];
extern const char16_t kCouldNotWriteFile[];
extern const char16_t kNotEnoughMemory[];
extern const char16_t kCouldNotStartTool[];
extern const char16_t kNoUsableTempFolder[];
extern const char16_t kUnsafeStagingFolder[];
extern const char16_t kCouldNotSecureStagingFolder[];

const uint32_t kMessageUnits = 260;  // a message's buffer, NUL included

// "Could not decompress resource! Error: ", the result text of zlib's code, "Please contact us at "
// and the support address, into out (kMessageUnits units).
void build_decompression_message(char16_t* out, int zlibResult);

// Shows text in the launcher's one kind of box.
void show_message(const char16_t* text, uint32_t iconType);

// Shows head, "Please contact us at " and the support address with the given icon.
void show_error(const char16_t* head, uint32_t iconType);
