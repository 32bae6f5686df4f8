#include "commands/shared_options.h"

const OptionText kMainOption = {"--main", nullptr, "NAME",
                                "the tool's main executable, the entry the launcher starts: the\n"
                                "name of one of its files",
                                Given::Required};
const OptionText kOutputOption = {"--output", "-o", "FILE", "the file to write", Given::Required};
const OptionText kImageOption = {"--image", nullptr, "LINKED.exe",
                                 "the linked launcher (default: this build's or installation's)"};
const OptionText kSignScriptOption = {"--sign-script", nullptr, "PATH",
                                      "another signing script (default: the installed one)"};
const OptionText kUncheckedOption = {"--unchecked", nullptr, nullptr,
                                     "skip the payload checks ('pack --help' lists them), to make\n"
                                     "deliberately broken files for tests"};
const OptionText kFollowLinksOption = {"--follow-links", nullptr, nullptr,
                                       "pack what links among the files point to, as files of the links'\n"
                                       "names (by default a link is refused: its target would ship)"};
const OptionText kJobsOption = {"--jobs", "-j", "N",
                                "compress N files at once (default: one per core); the packs' bytes\n"
                                "are the same for every N"};
const OptionText kProgressOption = {"--progress", nullptr, nullptr,
                                    "show progress on standard error (the default when it is a terminal)"};
const OptionText kAllowMissingOption = {"--allow-missing", nullptr, "NAME",
                                        "a DLL that every user's machine has though it is neither in the\n"
                                        "tool's pack nor part of Windows (repeat for each)",
                                        Given::OptionalRepeated};
const OptionText kX86OnlyOption = {"--x86-only", nullptr, nullptr,
                                   "a tool with no 64-bit build: the x86 files go into both packs\n"
                                   "(64-bit Windows runs a 32-bit program), each checked as x86"};
const OptionText kAllowTestSignatureOption = {"--allow-test-signature", nullptr, nullptr,
                                              "pass a signature of the throwaway test PKI (SIGN_TEST_PKI=1),\n"
                                              "for test builds; without it such a signature fails the inspection"};

unsigned parse_jobs(const std::string& value) {
    return static_cast<unsigned>(parse_number(kJobsOption.name, value, 1, 1024));
}

const HintText kAllowMissingHint = {Remedy::AllowMissing,
                                    "or give --allow-missing {name} if every user's machine has it"};
const HintText kFollowLinksHint = {Remedy::FollowLinks, "or give --follow-links to pack what the links point to"};
const HintText kAllowTestSignatureHint = {Remedy::AllowTestSignature,
                                          "or give --allow-test-signature for a test build"};
const HintText kNameMainHint = {Remedy::NameMainExecutable, "give --main the tool's .exe"};
