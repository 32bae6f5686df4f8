// Launcher images for the staging folder's security and fault tests: small packs of named files,
// installed once in the 64-bit prefix, and a staging folder made plain and empty around a test.
#pragma once

#include "launcher_runs.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// One file of a pack: its name in the pack and its bytes.
struct PackFile {
    std::string name;
    std::string content;
};

// The Windows path of a launcher image whose two packs hold files, in that order, and then the
// pack side's argrecord.exe as the main executable, embedded into linkedImage (the released
// linked launcher when empty). Built and installed once per key in a run of the test program.
std::string launcher_image(const Prefix& prefix, const std::string& key, const std::vector<PackFile>& files,
                           const std::string& linkedImage = "");

// A host folder outside the prefix, fresh for the running test.
std::string outside_dir(const std::string& name);

// The files of a pack as images::folder_summary() shows them once extracted (argrecord.exe of the
// 64-bit side, which the 64-bit prefix unpacks, included).
std::map<std::string, std::string> extracted_entries(const std::vector<PackFile>& files);

// Makes the staging folder of the prefix a plain, empty folder now, and again when it ends, so
// that a link, a file or a mount that a test put there never outlives the test; the folders that
// runs set aside beside it go too.
class FreshStagingFolder {
  public:
    explicit FreshStagingFolder(const Prefix& prefix) : path_(staging_linux_path(prefix)) { make_plain_and_empty(); }
    ~FreshStagingFolder() { make_plain_and_empty(); }
    FreshStagingFolder(const FreshStagingFolder&) = delete;
    FreshStagingFolder& operator=(const FreshStagingFolder&) = delete;
    const std::string& linuxPath() const { return path_; }

  private:
    void make_plain_and_empty() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);  // a link goes, not what it points to
        remove_set_aside_names(path_);
        std::filesystem::create_directories(path_, ignored);
    }
    std::string path_;
};

}  // namespace e2e
