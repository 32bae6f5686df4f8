// The options that several commands take, each defined once: wherever it appears, an option of
// these has one name, value and help, and the hints that name it say it one way. Each command's
// table pairs the text with what its value does to that command's request.
#pragma once

#include <string>

#include "commands/command_line.h"

extern const OptionText kMainOption;                // --main NAME
extern const OptionText kOutputOption;              // -o, --output FILE
extern const OptionText kImageOption;               // --image LINKED.exe
extern const OptionText kSignScriptOption;          // --sign-script PATH
extern const OptionText kUncheckedOption;           // --unchecked
extern const OptionText kFollowLinksOption;         // --follow-links
extern const OptionText kJobsOption;                // -j, --jobs N
extern const OptionText kProgressOption;            // --progress
extern const OptionText kAllowMissingOption;        // --allow-missing NAME, repeated
extern const OptionText kAllowTestSignatureOption;  // --allow-test-signature
extern const OptionText kX86OnlyOption;             // --x86-only

// --jobs's value, or UsageError.
unsigned parse_jobs(const std::string& value);

// The hints that name one of these options.
extern const HintText kAllowMissingHint;        // Remedy::AllowMissing
extern const HintText kFollowLinksHint;         // Remedy::FollowLinks
extern const HintText kAllowTestSignatureHint;  // Remedy::AllowTestSignature
extern const HintText kNameMainHint;            // Remedy::NameMainExecutable
