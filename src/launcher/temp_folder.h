// Where the staging folder goes: the user's temporary directory, as Windows resolves it.
#pragma once

#include <stdint.h>

// The staging folder path: the temporary directory where it really is (links in its path
// resolved once, now), then the folder's name. out holds kTextBufferUnits units. False when the
// temporary directory can't be had or resolved, or the staging folder path, a path listed in it
// or a set-aside folder's path beside it would be cut.
bool build_staging_folder_path(char16_t* out);

// Turns a path that platform::read_final_path gave ("\\?\C:\..." or "\\?\UNC\server\...") into
// the form that every other call takes ("C:\..." or "\\server\..."), in place.
void strip_final_path_prefix(char16_t* path);
