// Fuzzes the release file's reader (commands/release_file.h) on arbitrary bytes, with release's
// own keys, as 'release --config' and 'inspect --config' read a file. Any input must end in what
// the file asks for or in a ToolError, within the run's time and memory bounds: any other
// exception escapes and fails the run. A file that isn't JSON is refused by its line and column
// alone, in a message that holds none of its text.
#include <stdint.h>
#include <stdlib.h>

#include <regex>

#include "commands/release_request.h"
#include "commands/release_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<OptionKey> keys = release_option_keys();
    static const std::regex positionOnly(
        "not a JSON release file: (it ends early, |a fault )at line [0-9]+, column [0-9]+ "
        "\\(the text is not shown: it may hold a secret\\)|"
        "not a JSON release file: it holds a number too large to read \\(the text is not shown: it may hold a "
        "secret\\)");
    try {
        read_release_text("fuzzed.json", std::vector<uint8_t>(data, data + size), keys);
    } catch (const ToolError& e) {
        std::string message = e.what();
        if (message.rfind("not a JSON release file", 0) == 0 && !std::regex_match(message, positionOnly)) abort();
    }
    return 0;
}
