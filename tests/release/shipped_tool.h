// A vendor's tool that isn't the demo, and a way to run the installed release tools with this
// build's source and build folders out of sight: shared by the tests that ship a tool from an
// installed tree (`cmake --install` here, the Debian package in tests/package).
#pragma once

#include "e2e_images.h"
#include "wine_prefix.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The shipped tool's main executable, the same name on both sides.
extern const char* const kShippedMain;

// The shipped tool of one side: the argrecord stand-in as its main executable, two of Wine's
// libraries of the same processor and a settings file.
images::Files shipped_tool_files(Side side);

// Both sides of the shipped tool, written to DIR/dist/x64/ and DIR/dist/x86/.
std::map<Side, images::Files> write_shipped_tool(const std::string& dir);

// A fresh folder outside this build's source and build folders, with a trailing slash.
std::string outside_dir();

// Runs a program with this build's source and build folders covered by empty, read-only
// folders, in a mount namespace of its own, so that a fallback to the build tree's settings,
// image or script fails instead of passing unseen. Signs offline with the test PKI: this
// machine's signing settings are removed. stdoutFile: its standard output alone goes there.
// environment: further settings, as for run_tool.
images::ToolResult run_hidden(const std::vector<std::string>& command, const std::string& stdoutFile = "",
                              const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace e2e
