// The exit code that ends a run after each message, as the README lists them: written out here
// on purpose, apart from the launcher's message table, so that a changed code fails the tests.
#pragma once

#include <string>
#include <utility>

// The code of the message that text begins with; -1 for a text that begins no message.
inline int expected_exit_code(const std::string& text) {
    static const std::pair<const char*, int> codes[] = {
        {"Resource not found! ", 1},
        {"Could not load resource! ", 2},
        {"Could not create resource file! ", 3},
        {"Could not write resource file! ", 4},
        {"Could not decompress resource! ", 5},
        {"Not enough memory to unpack the tool! ", 6},
        {"Could not start the tool! ", 7},
        {"Could not use the temporary folder! ", 8},
        {"The unpacking folder is not a plain folder! ", 9},
        {"Could not secure the unpacking folder! ", 10},
        {"Could not remove the tool's old files! ", 11},
        {"The temporary folder's drive can't keep files safe! ", 12},
        {"The temporary folder is not the user's own! ", 13},
        {"This Windows lacks a function the launcher needs! ", 14},
    };
    for (const auto& code : codes)
        if (text.rfind(code.first, 0) == 0) return code.second;
    return -1;
}
