#include "pack/pack_sources.h"

#include <algorithm>
#include <filesystem>

#include "common/paths.h"
#include "common/tool_error.h"

namespace {

namespace fs = std::filesystem;

// A folder's files, by name; a folder inside it can't be carried and is refused.
void add_folder(const std::string& folder, std::vector<PackSource>& sources) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        if (item.is_directory()) {
            throw ToolError(item.path().string(), "is a folder inside " + folder +
                                                      ": the pack format holds bare file names and the launcher "
                                                      "writes every file into one folder; move its files up or "
                                                      "give the ones the tool needs with --x64/--x86");
        }
        files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) sources.push_back({file.string(), file.filename().string(), false});
}

}  // namespace

std::vector<PackSource> sources_of(const std::vector<std::string>& paths) {
    std::vector<PackSource> sources;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error))
            add_folder(path, sources);
        else
            sources.push_back({path, base_name(path), true});
    }
    return sources;
}
