#include "pack/pack_sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/file_io.h"
#include "common/paths.h"
#include "common/tool_error.h"

namespace {

namespace fs = std::filesystem;

struct Gathering {
    LinksInSources links;
    std::vector<PackSource> sources;
    std::vector<std::pair<FileIdentity, std::string>> taken;  // each file under each name once
};

std::string inside(const std::string& folder) { return folder.empty() ? "" : " inside " + folder; }

ToolError link_refusal(const std::string& path, const std::string& target, const std::string& folder) {
    std::string fix = folder.empty() ? "give the file itself" : "put the file itself in " + folder;
    return ToolError(path,
                     "is a link to " + target + inside(folder) +
                         "; links are not followed, since whatever one points to would ship to every user: " + fix,
                     {{Remedy::FollowLinks}});
}

// Both the file and the name must match for a repeat. The same a.exe given plainly and again as
// b.exe yields two sources, while a.exe given twice, or along with its folder, yields one.
void take_once(Gathering& gathering, PackSource source, const FileIdentity& identity) {
    for (const auto& [file, name] : gathering.taken) {
        if (file == identity && name == source.entryName) return;
    }
    gathering.taken.push_back({identity, source.entryName});
    gathering.sources.push_back(std::move(source));
}

// The file at path, stored as name; folder: the input folder it lies in, "" for a path given.
void add_file(Gathering& gathering, const std::string& path, const std::string& name, const std::string& folder) {
    std::optional<mode_t> mode = kind_at(path);
    std::string target;
    if (mode && S_ISLNK(*mode)) {
        target = link_target(path);
        if (gathering.links == LinksInSources::Refused) throw link_refusal(path, target, folder);
    }
    FileIdentity identity{};
    mode = kind_behind(path, &identity);
    if (!mode) {  // reading it says what is missing
        gathering.sources.push_back({path, name, target});
        return;
    }
    if (S_ISDIR(*mode)) {
        throw ToolError(path, "is a folder" + inside(folder) +
                                  ": the pack format holds bare file names and the launcher writes every file "
                                  "into one folder; move the files the tool needs up into " +
                                  folder + ", or give them one by one instead of the folder");
    }
    if (!S_ISREG(*mode)) {
        throw ToolError(path, "is " + kind_name(*mode) + inside(folder) +
                                  ", not a regular file: a pack carries regular files only" +
                                  (folder.empty() ? "" : "; remove it from " + folder));
    }
    take_once(gathering, {path, name, target}, identity);
}

// A folder's files, by name.
void add_folder(Gathering& gathering, const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error))
        names.push_back(item->path().filename().string());
    if (error) throw ToolError(folder, "can't be listed: " + error.message());
    // Directory iteration has no set order; sorting gives the same folder the same list each time.
    // The comparison is by bytes, so B.dll comes before a.dll.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) add_file(gathering, resolved_in(folder, name), name, folder);
}

void add_path(Gathering& gathering, const SourcePath& given) {
    if (!kind_at(given.path)) {
        std::string from = fs::path(given.path).is_absolute() ? "" : " (looked for from " + fs::current_path().string() + ")";
        throw ToolError(given.path, "there is no such file or folder" + from +
                                        ": give the folder that holds the tool's build, or one of its files");
    }
    std::optional<mode_t> mode = kind_behind(given.path);
    if (!mode || !S_ISDIR(*mode)) {
        add_file(gathering, given.path, given.storedName.value_or(base_name(given.path)), "");
    } else if (given.storedName) {
        throw ToolError(given.path, "is a folder, and the name " + *given.storedName + " given for it names one file",
                        {{Remedy::NameEachFile}});
    } else {
        add_folder(gathering, given.path);
    }
}

}  // namespace

std::vector<PackSource> sources_of(const std::vector<SourcePath>& paths, LinksInSources links) {
    Gathering gathering{links, {}, {}};
    for (const SourcePath& path : paths) add_path(gathering, path);
    return gathering.sources;
}

std::vector<PackSource> sources_of(const std::vector<std::string>& paths, LinksInSources links) {
    std::vector<SourcePath> given;
    for (const std::string& path : paths) given.push_back({path, std::nullopt});
    return sources_of(given, links);
}
