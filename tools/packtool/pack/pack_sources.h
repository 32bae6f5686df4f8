// The files a pack is made of, from the paths a user gives: a file under its base name (or the
// name given for it), or a folder whose files are all taken, by name. The one gathering of a
// side's files, for 'pack' and 'release' alike.
//
// Only regular files are taken. A link among them is refused with where it points unless links
// may be followed: a link in a folder can reach any file of the build machine,
// whose bytes would then ship to every user. A folder named by the user may itself be a link:
// that is where the user keeps the files, not one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/pack_build.h"

struct SourcePath {
    std::string path;                       // a file or a folder
    std::optional<std::string> storedName;  // for a file: the entry name instead of its base name
};

enum class LinksInSources { Refused, Followed };

// Throws ToolError for a folder that holds a folder, which a pack can't carry, for anything
// that isn't a regular file and for a link that is not to be followed. A file reached twice
// (the same folder given twice, a file and its folder) is taken once, where it came first.
std::vector<PackSource> sources_of(const std::vector<SourcePath>& paths, LinksInSources links);
std::vector<PackSource> sources_of(const std::vector<std::string>& paths, LinksInSources links);
