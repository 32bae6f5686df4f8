// Which DLLs are part of Windows, so that a pack needn't carry them: the names of the reviewed
// list data/windows-dlls.txt (compiled into the tool, so that a verdict depends on the tool's
// build alone), and every API set name (api-ms-win-*, ext-ms-*), which Windows resolves through
// its API set schema.
#pragma once

#include <string>

// name as an import names it; compared as Windows compares file names (file_system_upper).
bool is_windows_dll(const std::u16string& name);
