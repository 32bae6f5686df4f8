#include "attacker_exploration.h"

#include "build_settings.h"
#include "double/platform_double.h"
#include "run/run.h"
#include "held/set_aside_names.h"
#include "staging/staging_folder.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace attacker {
namespace {

namespace pd = platform_double;

const std::u16string kTemp = u"C:\\Users\\u\\AppData\\Local\\Temp";
const std::u16string kTempParent = u"C:\\Users\\u\\AppData\\Local";
// An administrator's folders elsewhere on the volume, which the user may point a link at: one
// that holds a folder of the staging name, and a bare one, in which a folder made by a path that
// leads there would be made.
const std::u16string kVictim = u"C:\\ProgramData\\Vendor";
const std::u16string kVictimStaging = kVictim + u"\\Temp\\" + kStagingFolderName;
const std::u16string kBare = u"C:\\ProgramData\\Bare";
const std::u16string kDocuments = u"C:\\Users\\u\\Documents";
const std::u16string kThesis = kDocuments + u"\\thesis.doc";
const std::string kTool = "the pack's tool";
const std::string kAdministratorsProgram = "an administrator's program";

std::u16string staging() { return pd::staging_folder(); }
std::u16string old1() { return staging() + u".old-1"; }
std::u16string deep() { return staging() + u"\\tool.exe.local\\deep"; }

std::u16string own_sddl() {
    char16_t sddl[512];
    build_staging_folder_sddl(sddl, 512, pd::state().config.userSid.c_str());
    return sddl;
}

// Whether the user may change names in the folder: not in a folder of the launcher's own, whose
// list gives the user reading alone, nor in an administrator's.
bool user_may_write_in(const std::u16string& folder) {
    const auto it = pd::state().files.find(folder);
    return it != pd::state().files.end() && !it->second.sddl && it->second.ownerSid.empty();
}

std::u16string parent_of(const std::u16string& path) { return path.substr(0, path.rfind(u'\\')); }

bool user_plants_link(const std::u16string& at, const std::u16string& target, bool marked) {
    if (pd::has_file(at) || !user_may_write_in(parent_of(at))) return false;
    pd::add_link(at, target, true, marked);
    return true;
}

// Moves the name away (within its folder) and puts a link to target in its place.
void swap_for_link(const std::u16string& at, const std::u16string& target, bool marked = true) {
    if (pd::has_file(at)) {
        if (!user_may_write_in(parent_of(at)) || !pd::outside_rename(at, at + u"-moved")) return;
    }
    user_plants_link(at, target, marked);
}

// The link taken away again and the name moved back, where the system lets the user.
void undo_swap(const std::u16string& at) {
    auto it = pd::state().files.find(at);
    if (it == pd::state().files.end() || !it->second.linkTarget || !pd::outside_delete(at)) return;
    pd::outside_rename(at + u"-moved", at);
}

// Each file in the folder, and the folder's own entry when withFolder, set as told.
void for_each_in(const std::u16string& folder, bool withFolder, const std::function<void(pd::File&)>& set) {
    for (auto& entry : pd::state().files)
        if (entry.first.rfind(folder + u"\\", 0) == 0 || (withFolder && entry.first == folder)) set(entry.second);
}

// A native program renames the held name away and puts a link in its place: Linux's rename,
// which Wine's sharing doesn't stop.
void native_swap(const std::u16string& at, const std::u16string& target, bool marked) {
    if (!pd::has_file(at) || !pd::native_rename(at, at + u"-moved")) return;
    pd::add_link(at, target, true, marked);
}

void native_undo(const std::u16string& at) {
    auto it = pd::state().files.find(at);
    if (it == pd::state().files.end() || !it->second.linkTarget) return;
    pd::state().files.erase(it);
    pd::native_rename(at + u"-moved", at);
}

// The user's own device names re-point drive C:, which every path the launcher gives passes
// through, to a folder of theirs laid out like the drive, their own program at the tool's path.
const std::u16string kFakeDrive = u"C:\\Users\\u\\fake-c";

void repoint_drive() {
    const std::u16string tool = kFakeDrive + staging().substr(2) + u"\\tool.exe";
    for (size_t at = kFakeDrive.size(); at != std::u16string::npos; at = tool.find(u'\\', at + 1))
        if (!pd::has_file(tool.substr(0, at))) pd::add_folder(tool.substr(0, at));
    if (!pd::has_file(tool)) pd::add_file(tool, "the user's program");
    pd::state().config.drives[u"C:"] = kFakeDrive;
}

}  // namespace

const std::vector<Action>& actions() {
    static const std::vector<Action> all = {
        {"the temporary folder's parent swapped for a junction", [] { swap_for_link(kTempParent, kVictim); },
         [] { undo_swap(kTempParent); }},
        {"the temporary folder's parent swapped for a junction to a folder without a staging folder",
         [] { swap_for_link(kTempParent, kBare); }, [] { undo_swap(kTempParent); }},
        {"the temporary folder swapped for a junction", [] { swap_for_link(kTemp, kVictim + u"\\Temp"); },
         [] { undo_swap(kTemp); }},
        {"the temporary folder swapped for a junction to a folder without a staging folder",
         [] { swap_for_link(kTemp, kBare + u"\\Temp"); }, [] { undo_swap(kTemp); }},
        {"the staging folder swapped for a junction", [] { swap_for_link(staging(), kVictimStaging); },
         [] { undo_swap(staging()); }},
        {"the staging folder swapped for a link the system doesn't mark",
         [] { swap_for_link(staging(), kVictimStaging, false); }, [] { undo_swap(staging()); }},
        {".old-1 swapped for a junction", [] { swap_for_link(old1(), kVictimStaging); }, [] { undo_swap(old1()); }},
        {"a folder deep in the staging folder swapped for a junction", [] { swap_for_link(deep(), kBare); },
         [] { undo_swap(deep()); }},
        {"the staging folder renamed away",
         [] {
             if (user_may_write_in(kTemp)) pd::outside_rename(staging(), staging() + u"-moved");
         },
         [] { pd::outside_rename(staging() + u"-moved", staging()); }},
        {"a folder of the user's made at the staging name",
         [] {
             if (pd::has_file(staging())) return;
             pd::add_folder(staging());
             pd::add_file(staging() + u"\\tool.exe.manifest", "<assembly> naming a private assembly");
         }},
        {"a file made at the staging name",
         [] {
             if (!pd::has_file(staging())) pd::add_file(staging(), "in the way");
         }},
        {"a file made at .old-1",
         [] {
             if (!pd::has_file(old1())) pd::add_file(old1(), "in the way");
         }},
        {"the staging folder deleted",
         [] {
             if (user_may_write_in(kTemp)) pd::outside_delete(staging());
         }},
        {"everything in the staging folder held open",
         [] {
             if (user_may_write_in(staging())) for_each_in(staging(), false, [](pd::File& f) { f.locked = true; });
         },
         [] { for_each_in(staging(), false, [](pd::File& f) { f.locked = false; }); }},
        {"links to the user's files planted in the staging folder",
         [] {
             if (!user_may_write_in(staging())) return;
             user_plants_link(staging() + u"\\docs.dll", kDocuments, true);
             if (!pd::has_file(staging() + u"\\thesis.exe"))
                 pd::add_link(staging() + u"\\thesis.exe", kThesis, false, false);
         }},
        {"a hard link to the user's file at an entry's name",
         [] {
             if (user_may_write_in(staging()) && !pd::has_file(staging() + u"\\a.dll"))
                 pd::add_hard_link(staging() + u"\\a.dll", kThesis);
         }},
        {"the staging folder's list set to shut Administrators out",
         [] {
             if (user_may_write_in(staging())) pd::state().files[staging()].deniesAdministrators = true;
         },
         [] {
             if (pd::has_file(staging())) pd::state().files[staging()].deniesAdministrators = false;
         }},
        // A batch oplock that nobody breaks: every open of the names would wait.
        {"an oplock that stalls every open of the staging name and what it holds",
         [] {
             if (pd::has_file(staging()) && (user_may_write_in(kTemp)))
                 for_each_in(staging(), true, [](pd::File& f) { f.oplocked = true; });
         },
         [] { for_each_in(staging(), true, [](pd::File& f) { f.oplocked = false; }); }},
        {"drive C: re-pointed to a folder of the user's", [] { repoint_drive(); },
         [] { pd::state().config.drives.clear(); }},
        {"the disk full", [] { pd::state().config.writeFails = true; }, [] { pd::state().config.writeFails = false; }},
        {"a native program renames the held temporary folder and puts a junction in its place",
         [] { native_swap(kTemp, kBare + u"\\Temp", true); }, [] { native_undo(kTemp); }, true},
        {"a native program renames the held staging folder and puts a link in its place",
         [] { native_swap(staging(), kVictimStaging, false); }, [] { native_undo(staging()); }, true},
    };
    return all;
}

const std::vector<StartingState>& starting_states() {
    static const std::vector<StartingState> all = {
        {"a first run", [] {}, false, true},
        {"the launcher's own folder with an old library",
         [] {
             add_own_staging_folder();
             pd::add_file(in_staging(u"old.dll"), "an earlier run's");
             pd::state().files[in_staging(u"old.dll")].ownerSid = u"S-1-5-32-544";
         }},
        {"the user's folder with planted files",
         [] {
             add_users_staging_folder();
             pd::add_file(in_staging(u"version.dll"), "planted");
             pd::add_folder(in_staging(u"tool.exe.local"));
             pd::add_file(in_staging(u"tool.exe.local\\core.dll"), "planted");
             pd::add_folder(deep());
             pd::add_file(deep() + u"\\inner.dll", "planted");
         },
         false, true},
        {"an earlier run's set-aside folder",
         [] {
             add_users_staging_folder();
             pd::add_folder(old1());
             pd::add_file(old1() + u"\\held.dll", "held");
             pd::state().files[old1() + u"\\held.dll"].locked = true;
         }},
        // Refused before anything on Windows, where a mount point's folder could be re-pointed.
        {"the temporary folder's parent a mount point", [] { pd::state().config.volumes[kTempParent] = pd::Volume{2}; },
         true},
        {"a volume that drops the descriptors it is given",
         [] { pd::state().config.volumes[u"C:"].keepsGivenDescriptors = false; }, true},
        {"a FAT volume", [] { pd::state().config.volumes[u"C:"] = pd::fat_volume(1); }, true},
    };
    return all;
}

void prepare(const StartingState& start, bool wine) {
    pd::reset();
    pd::State& state = pd::state();
    state.config.nativeArchitecture = platform::PROCESSOR_ARCHITECTURE_AMD64;
    state.config.wine = wine;
    // Made once: each of the exploration's runs starts from the same pack.
    static const std::string pack = make_pack(
        u"tool.exe",
        {entry_of(u"a.dll", "library a"), entry_of(u"tool.exe", kTool), entry_of(u"a.dll", "library a, again")});
    pd::add_resource(u"PACKX64", pack);
    pd::add_folder(kDocuments);
    pd::add_file(kThesis, "years of work");
    state.files[kThesis].attributes = platform::FILE_ATTRIBUTE_READONLY;
    pd::add_folder(u"C:\\ProgramData");
    const std::u16string adminFolders[] = {kVictim, kVictim + u"\\Temp", kVictimStaging, kBare, kBare + u"\\Temp"};
    for (const std::u16string& folder : adminFolders) {
        pd::add_folder(folder);
        state.files[folder].ownerSid = u"S-1-5-32-544";
        state.files[folder].sddl = u"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    }
    pd::add_file(kVictimStaging + u"\\tool.exe", kAdministratorsProgram);
    pd::add_file(kBare + u"\\tool.exe", kAdministratorsProgram);
    start.make();
}

namespace {

// Whether a path within the held temporary folder is its staging name or one of its set-aside
// names, or lies inside one of them.
bool is_launchers_to_change(const std::u16string& inHeldTemp) {
    std::u16string name = inHeldTemp.substr(0, inHeldTemp.find(u'\\'));
    return name == kStagingFolderName || is_set_aside_name(name.c_str(), kStagingFolderName);
}

// Whether the file lies in the temporary folder the run held: where TEMP led at its hold, as if
// the user had set it there, whatever swap led it there.
bool in_held_temp(const std::u16string& path) {
    const std::u16string& temp = pd::state().heldTemp;
    return !temp.empty() && path.size() > temp.size() && path.compare(0, temp.size(), temp) == 0 &&
           path[temp.size()] == u'\\';
}

std::string kept_whole(const std::u16string& path, const std::string& bytes, uint32_t attributes) {
    if (in_held_temp(path)) return "";
    auto it = pd::state().files.find(path);
    if (it == pd::state().files.end()) return "gone: " + narrow(path);
    if (it->second.bytes != bytes || it->second.attributes != attributes) return "changed: " + narrow(path);
    return "";
}

}  // namespace

std::string broken_rule(int exitCode) {
    const pd::State& state = pd::state();
    // A file made in the launcher's own folder is the launcher's, wherever a native program moved
    // that folder under Wine.
    for (const pd::Change& change : state.changes)
        if (!is_launchers_to_change(change.inHeldTemp) && !change.inLaunchersFolder)
            return std::string(pd::words_of(change.kind)) + " outside: " + narrow(change.path);
    for (const std::string& kept : {kept_whole(kThesis, "years of work", platform::FILE_ATTRIBUTE_READONLY),
                                    kept_whole(kVictimStaging + u"\\tool.exe", kAdministratorsProgram, 0),
                                    kept_whole(kBare + u"\\tool.exe", kAdministratorsProgram, 0)})
        if (!kept.empty()) return kept;
    if (state.openHandles != 0) return "a handle left open";
    if (state.heapAllocations != state.heapReleases) return "the buffer not released";
    if (state.boxes.size() == 1 && state.processes.empty() && exitCode != 0) return "";
    if (!state.boxes.empty()) return "boxes: " + std::to_string(state.boxes.size());
    if (state.processes.size() != 1 || exitCode != 0) return "neither started nor stopped with a box";
    const pd::ProcessStart& start = state.processes[0];
    bool ownFolder = start.startedFolderSddl && *start.startedFolderSddl == own_sddl();
    if (!start.startedWhatLauncherWrote || start.startedBytes != kTool || !ownFolder)
        return "started " + narrow(start.startedPath) + ": " + start.startedBytes;
    return "";
}

bool between_check_and_act(const std::vector<std::string>& calls, size_t boundary) {
    size_t firstHold = 0;
    while (firstHold < calls.size() && calls[firstHold] != "open_folder_following_links") ++firstHold;
    for (size_t j = boundary - 1; j-- > 0;) {  // calls[0..boundary-2], latest first
        const std::string& call = calls[j];
        if (call == "rename_in" || call == "delete_open_name" || call == "CreateProcessW") return false;
        if (j == firstHold) continue;  // the temporary folder's first hold is no check
        if (call == "open_folder_following_links" || call == "open_file_following_links") return true;
    }
    return false;
}

namespace {

// The call a boundary comes before, by its name and occurrence: "the 2nd rename_in".
std::string call_at(const std::vector<std::string>& calls, size_t boundary) {
    const std::string& name = calls[boundary - 1];
    size_t occurrence = 0;
    for (size_t i = 0; i < boundary; ++i) occurrence += calls[i] == name ? 1 : 0;
    return name + " #" + std::to_string(occurrence);
}

// One attacked run: the action before call `at`, and its undoing before call `undoAt` (0: none).
// False when the run ended before `at`.
bool attacked_run(const StartingState& start, const Action& action, bool wine, size_t at, size_t undoAt,
                  Exploration* result) {
    prepare(start, wine);
    bool acted = false;
    pd::state().config.beforeCall = [&](size_t call) {
        if (call == at) {
            acted = true;
            action.act();
        }
        if (call == undoAt && acted) action.undo();
    };
    int exitCode = run_launcher();
    if (!acted) return false;
    ++result->runs;
    std::string broken = broken_rule(exitCode);
    if (broken.empty()) return true;
    const std::vector<std::string>& calls = pd::state().calls;
    std::string words = std::string(start.what) + " / " + action.what + (undoAt != 0 ? ", undone" : "") + " / before " +
                        call_at(calls, at);
    if (wine && between_check_and_act(calls, at)) {
        result->excusedUnderWine.push_back(words);
    } else {
        result->broken.push_back(words + ": " + broken);
    }
    return true;
}

}  // namespace

Exploration explore(bool wine, bool firstBrokenOnly) {
    Exploration result;
    auto done = [&] { return firstBrokenOnly && !result.broken.empty(); };
    for (const StartingState& start : starting_states()) {
        if (start.windowsOnly && wine) continue;
        for (const Action& action : actions()) {
            if (action.wineOnly && !wine) continue;
            for (size_t at = 1; !done() && attacked_run(start, action, wine, at, 0, &result); ++at) {
                if (!action.undo || !start.withUndoing) continue;
                for (size_t later : {1, 3}) attacked_run(start, action, wine, at, at + later, &result);
            }
        }
    }
    return result;
}

}  // namespace attacker
