// The temporary folder's volume and owner, over the platform double in Windows' rules and in
// Wine's: a folder the launcher makes is its own only on a local volume that keeps access lists,
// reached without a mount point, in a temporary folder that is the user's own. Under Wine every
// program runs as the same Unix user and no volume keeps descriptors, so only the first and the
// last are asked there.
#include <gtest/gtest.h>

#include <functional>

#include "build_settings.h"
#include "double/platform_double.h"
#include "run/run.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace {

namespace pd = platform_double;

const std::u16string kTemp = u"C:\\Users\\u\\AppData\\Local\\Temp";
const std::string kDrive = "The temporary folder's drive can't keep files safe! ";
const std::string kNotUsers = "The temporary folder is not the user's own! ";
const std::string kNotSecured = "Could not secure the unpacking folder! ";

pd::Volume network_volume(uint32_t serial) {
    pd::Volume network;
    network.serial = serial;
    network.deviceType = platform::FILE_DEVICE_NETWORK_FILE_SYSTEM;
    network.deviceCharacteristics = platform::FILE_REMOTE_DEVICE;
    return network;
}

// TEMP at another path, on that volume, mounted at mount.
void temp_on(const std::u16string& mount, const pd::Volume& volume, const std::u16string& temp) {
    pd::add_folder(mount);
    pd::state().config.volumes[mount] = volume;
    pd::add_folder(temp);
    pd::use_temp_path(temp + u"\\");
}

struct Case {
    const char* what;
    std::function<void()> make;
    std::string onWindows;  // "": the tool starts; otherwise the box
    std::string underWine;
};

const Case kCases[] = {
    {"a local NTFS volume", [] {}, "", ""},
    {"another local volume with a drive letter of its own", [] { temp_on(u"D:", pd::Volume{2}, u"D:\\Temp"); }, "", ""},
    // FAT and exFAT say they keep no access lists; Wine says it keeps them on every drive.
    {"a FAT volume (a USB stick, a RAM disk)", [] { pd::state().config.volumes[u"C:"] = pd::fat_volume(1); }, kDrive,
     ""},
    {"a FAT volume with its own drive letter", [] { temp_on(u"R:", pd::fat_volume(3), u"R:\\Temp"); }, kDrive, ""},
    // A volume that says it keeps them and drops what a folder is given: the folder made is read
    // back before anything is written into it.
    {"a volume that drops the descriptors it is given",
     [] { pd::state().config.volumes[u"C:"].keepsGivenDescriptors = false; }, kNotSecured, ""},
    {"a network drive (a mapped share, WebDAV)", [] { temp_on(u"Z:", network_volume(4), u"Z:\\t"); }, kDrive, kDrive},
    {"a disk marked remote (a drive a remote session redirects)",
     [] {
         pd::Volume remoteDisk;
         remoteDisk.serial = 9;
         remoteDisk.deviceCharacteristics = platform::FILE_REMOTE_DEVICE;
         temp_on(u"Y:", remoteDisk, u"Y:\\t");
     },
     kDrive, kDrive},
    {"a UNC path whose device says it is a disk",
     [] {
         pd::Volume claimsDisk;
         claimsDisk.serial = 5;
         temp_on(u"\\\\localhost\\share", claimsDisk, u"\\\\localhost\\share\\t");
     },
     kDrive, kDrive},
    {"a UNC path of a redirector", [] { temp_on(u"\\\\server\\share", network_volume(6), u"\\\\server\\share\\t"); },
     kDrive, kDrive},
    // The held folders pin what is above them on their own volume only.
    {"a volume mounted at the temporary folder", [] { pd::state().config.volumes[kTemp] = pd::Volume{7}; }, kDrive, ""},
    {"a volume mounted above the temporary folder",
     [] { pd::state().config.volumes[u"C:\\Users\\u\\AppData"] = pd::Volume{8}; }, kDrive, ""},
    // Wine shows every owner as the user running the program.
    {"another account's temporary folder", [] { pd::state().files[kTemp].ownerSid = u"S-1-5-21-1-2-3-1002"; },
     kNotUsers, ""},
    // Another administrator's as much as this one's.
    {"a folder owned by Administrators", [] { pd::state().files[kTemp].ownerSid = u"S-1-5-32-544"; }, kNotUsers, ""},
    {"the system's temporary folder, owned by Administrators, for a launcher run as SYSTEM",
     [] {
         temp_on(u"C:\\Windows", pd::Volume(), u"C:\\Windows\\Temp");
         pd::state().files[u"C:\\Windows\\Temp"].ownerSid = u"S-1-5-32-544";
         pd::state().config.userSid = u"S-1-5-18";
     },
     "", ""},
    {"the system's temporary folder, owned by SYSTEM, for a launcher run as SYSTEM",
     [] {
         pd::state().files[kTemp].ownerSid = u"S-1-5-18";
         pd::state().config.userSid = u"S-1-5-18";
     },
     "", ""},
};

void expect_outcome(const Case& c, bool wine) {
    pd::reset();
    pd::State& state = pd::state();
    state.config.wine = wine;
    pd::add_resource(u"PACKX86", make_pack(u"tool.exe", {entry_of(u"tool.exe", "x86 tool")}));
    c.make();
    int exitCode = run_launcher();
    const std::string& box = wine ? c.underWine : c.onWindows;
    SCOPED_TRACE(std::string(c.what) + (wine ? ", under Wine" : ", on Windows"));
    EXPECT_EQ(state.openHandles, 0u);
    if (box.empty()) {
        EXPECT_TRUE(state.boxes.empty()) << only_box();
        EXPECT_EQ(exitCode, 0);
        ASSERT_EQ(state.processes.size(), 1u);
        EXPECT_EQ(state.processes[0].startedBytes, "x86 tool");
        return;
    }
    EXPECT_EQ(only_box(), box + kContact);
    EXPECT_EQ(exitCode, exit_code_of(box));
    EXPECT_TRUE(platform_double::created_files().empty()) << "nothing written";
    EXPECT_TRUE(state.processes.empty());
    // Refused on the temporary folder's facts: nothing made, renamed or deleted. The folder made
    // whose descriptor was dropped stays, empty.
    if (box != kNotSecured) {
        EXPECT_TRUE(state.changes.empty()) << state.changes.size() << " changes";
    }
}

}  // namespace

TEST(TempVolume, OnWindowsOnlyALocalVolumeThatKeepsAccessListsWithoutAMountPoint) {
    for (const Case& c : kCases) expect_outcome(c, false);
}

TEST(TempVolume, UnderWineOnlyALocalVolume) {
    for (const Case& c : kCases) expect_outcome(c, true);
}
