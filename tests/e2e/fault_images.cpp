/*
 * Builds launcher images for tests and works out what a run should leave behind. launcher_image()
 * has make_pack() write and pack the files for each side, embeds both packs and installs the
 * result in the prefix. extracted_entries() gives the expected contents in the form of
 * images::summary(), ready to compare with a real folder.
 */
#include "fault_images.h"

namespace e2e {
namespace {

// Writes the files into dir and packs them, then the side's argrecord.exe, into one pack.
std::string make_pack(const std::string& dir, Side side, const std::vector<PackFile>& files) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    for (const PackFile& file : files) {
        paths.push_back(dir + "/" + file.name);
        write_file(paths.back(), file.content);
    }
    paths.push_back(program(side, "argrecord.exe"));
    std::string pack = dir + ".pack";
    images::pack_files("argrecord.exe", paths, pack);
    return pack;
}

}  // namespace

std::string launcher_image(const Prefix& prefix, const std::string& key, const std::vector<PackFile>& files,
                           const std::string& linkedImage) {
    // The key alone decides: a repeated key returns the first image even for other files, another
    // linkedImage or another prefix. Different contents need different keys.
    static std::map<std::string, std::string> built;
    auto found = built.find(key);
    if (found != built.end()) return found->second;
    std::string dir = std::string(E2E_WORK_DIR) + "/fault-images/" + key;
    std::filesystem::remove_all(dir);
    std::string x64 = make_pack(dir + "/x64", Side::win64, files);
    std::string x86 = make_pack(dir + "/x86", Side::win32, files);
    images::embed_packs(x64, x86, dir + "/launcher.exe", false, linkedImage);
    std::string image = "C:\\e2e-images\\" + key + ".exe";
    install_file(prefix, dir + "/launcher.exe", image);
    // Stored last, so a build that throws leaves no entry and the next call starts over.
    return built[key] = image;
}

std::string outside_dir(const std::string& name) {
    std::string dir = std::string(E2E_WORK_DIR) + "/outside-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::map<std::string, std::string> extracted_entries(const std::vector<PackFile>& files) {
    images::Files extracted;
    for (const PackFile& file : files) extracted[file.name] = file.content;
    extracted["argrecord.exe"] = argrecord64();
    return images::summary(extracted);
}

}  // namespace e2e
