// A local program without elevation acting against a whole run over the platform double: between
// any two platform calls it does one action from a small set (rename a folder of the path, put a
// link or junction to a folder outside in place of the temporary folder, the staging folder or a
// set-aside name, create or delete a name, hold a name open). Every call boundary of every run is
// tried with every action, over every starting state: the run either starts the pack's own main
// executable from a folder of the launcher's own, or stops with one box; and nothing outside the
// staging name and the set-aside names in the held temporary folder is created, renamed, changed
// or deleted. Beside the exhaustive exploration, a few interleavings by name, for reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

#include "build_settings.h"
#include "double/platform_double.h"
#include "launcher/run.h"
#include "launcher/set_aside_names.h"
#include "launcher/staging_folder.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace {

namespace pd = platform_double;

const std::u16string kTemp = u"C:\\Users\\u\\AppData\\Local\\Temp";
const std::u16string kTempParent = u"C:\\Users\\u\\AppData\\Local";
// An administrator's folders elsewhere on the volume, which the user may point a link at.
const std::u16string kVictim = u"C:\\ProgramData\\Vendor";
const std::u16string kVictimStaging = kVictim + u"\\Temp\\" + kStagingFolderName;
const std::u16string kDocuments = u"C:\\Users\\u\\Documents";
const std::string kTool = "the pack's tool";

std::u16string staging() { return pd::staging_folder(); }
std::u16string old1() { return staging() + u".old-1"; }

std::u16string own_sddl() {
    char16_t sddl[512];
    build_staging_folder_sddl(sddl, 512, pd::state().config.userSid.c_str());
    return sddl;
}

// Whether the user may change names in the folder: not in a folder of the launcher's own, whose
// list gives the user reading alone.
bool user_may_write_in(const std::u16string& folder) {
    const auto it = pd::state().files.find(folder);
    return it != pd::state().files.end() && !(it->second.sddl && *it->second.sddl == own_sddl());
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

struct Action {
    const char* what;
    std::function<void()> act;
};

const std::vector<Action>& actions() {
    static const std::vector<Action> all = {
        {"the temporary folder's parent swapped for a junction", [] { swap_for_link(kTempParent, kVictim); }},
        {"the temporary folder swapped for a junction", [] { swap_for_link(kTemp, kVictim + u"\\Temp"); }},
        {"the staging folder swapped for a junction", [] { swap_for_link(staging(), kVictimStaging); }},
        {"the staging folder swapped for a link the system doesn't mark",
         [] { swap_for_link(staging(), kVictimStaging, false); }},
        {".old-1 swapped for a junction", [] { swap_for_link(old1(), kVictimStaging); }},
        {"the staging folder renamed away",
         [] {
             if (user_may_write_in(kTemp)) pd::outside_rename(staging(), staging() + u"-moved");
         }},
        {"a folder of the user's made at the staging name",
         [] {
             if (pd::has_file(staging())) return;
             pd::add_folder(staging());
             pd::add_file(staging() + u"\\tool.exe.manifest", "<assembly> naming a private assembly");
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
             if (!user_may_write_in(staging())) return;
             for (auto& entry : pd::state().files)
                 if (entry.first.rfind(staging() + u"\\", 0) == 0) entry.second.locked = true;
         }},
        {"links to the user's files planted in the staging folder",
         [] {
             if (!user_may_write_in(staging())) return;
             user_plants_link(staging() + u"\\docs.dll", kDocuments, true);
             if (!pd::has_file(staging() + u"\\thesis.exe")) {
                 pd::add_link(staging() + u"\\thesis.exe", kDocuments + u"\\thesis.doc", false, false);
             }
         }},
    };
    return all;
}

struct StartingState {
    const char* what;
    std::function<void()> make;
};

const std::vector<StartingState>& starting_states() {
    static const std::vector<StartingState> all = {
        {"a first run", [] {}},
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
         }},
        {"an earlier run's set-aside folder",
         [] {
             add_users_staging_folder();
             pd::add_folder(old1());
             pd::add_file(old1() + u"\\held.dll", "held");
             pd::state().files[old1() + u"\\held.dll"].locked = true;
         }},
    };
    return all;
}

void prepare(const StartingState& start, bool wine) {
    pd::reset();
    pd::State& state = pd::state();
    state.config.nativeArchitecture = 9;
    state.config.wine = wine;
    pd::add_resource(u"PACKX64", make_pack(u"tool.exe", {entry_of(u"a.dll", "library a"), entry_of(u"tool.exe", kTool),
                                                         entry_of(u"a.dll", "library a, again")}));
    pd::add_folder(kDocuments);
    pd::add_file(kDocuments + u"\\thesis.doc", "years of work");
    pd::add_folder(u"C:\\ProgramData");
    pd::add_folder(kVictim);
    pd::add_folder(kVictim + u"\\Temp");
    pd::add_folder(kVictimStaging);
    pd::add_file(kVictimStaging + u"\\tool.exe", "an administrator's program");
    for (const std::u16string& folder : {kVictim, kVictim + u"\\Temp", kVictimStaging}) {
        state.files[folder].ownerSid = u"S-1-5-32-544";
        state.files[folder].sddl = u"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    }
    start.make();
}

// Whether a path within the held temporary folder is its staging name or one of its set-aside
// names, or lies inside one of them.
bool is_launchers_to_change(const std::u16string& inHeldTemp) {
    std::u16string name = inHeldTemp.substr(0, inHeldTemp.find(u'\\'));
    return name == kStagingFolderName || is_set_aside_name(name.c_str(), kStagingFolderName);
}

// The run's outcome by the rule above; "" when it holds, else what broke it.
std::string broken_rule(int exitCode) {
    const pd::State& state = pd::state();
    for (const pd::Change& change : state.changes)
        if (!is_launchers_to_change(change.inHeldTemp)) return change.what + " outside: " + narrow(change.path);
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

struct Exploration {
    size_t runs = 0;
    size_t racedUnderWine = 0;
    std::vector<std::string> broken;
};

// Under Wine a folder above a held one can be renamed, and a rename, a deletion or a start acts by
// a path: the launcher checks right before each that the path still leads to the held folder (or
// the file), but an action between that check and the act wins. Whether boundary (1-based, before
// that call) lies there: after a check's open and before its act.
bool between_check_and_act(const std::vector<std::string>& calls, size_t boundary) {
    for (size_t j = boundary - 1; j-- > 1;) {  // calls[0..boundary-2]; the first hold isn't a check
        const std::string& call = calls[j];
        if (call == "rename_in" || call == "delete_open_name" || call == "CreateProcessW") return false;
        if (call == "open_folder_following_links" || call == "open_file_following_links") return true;
    }
    return false;
}

// Every starting state, every action, every call boundary of the run under that action.
Exploration explore(bool wine) {
    Exploration result;
    for (const StartingState& start : starting_states()) {
        for (const Action& action : actions()) {
            for (size_t boundary = 1;; ++boundary) {
                prepare(start, wine);
                bool acted = false;
                pd::state().config.beforeCall = [&](size_t call) {
                    if (call != boundary) return;
                    acted = true;
                    action.act();
                };
                int exitCode = run_launcher();
                if (!acted) break;  // the run ended before this boundary
                ++result.runs;
                std::string broken = broken_rule(exitCode);
                if (wine && !broken.empty() && between_check_and_act(pd::state().calls, boundary)) {
                    ++result.racedUnderWine;
                    continue;
                }
                if (!broken.empty())
                    result.broken.push_back(std::string(start.what) + ", " + action.what + " before call " +
                                            std::to_string(boundary) + " (" + pd::state().calls[boundary - 1] +
                                            "): " + broken);
            }
        }
    }
    return result;
}

}  // namespace

TEST(LocalAttacker, BetweenAnyTwoCallsNeverSteersTheRunOutsideItsFolders) {
    Exploration windows = explore(false);
    EXPECT_GT(windows.runs, 0u);
    for (const std::string& broken : windows.broken) ADD_FAILURE() << broken;
    std::cout << "explored " << windows.runs << " attacked runs\n";
}

TEST(LocalAttacker, UnderWine) {
    Exploration wine = explore(true);
    for (const std::string& broken : wine.broken) ADD_FAILURE() << broken;
    std::cout << "explored " << wine.runs << " attacked runs under Wine; " << wine.racedUnderWine
              << " won by an action between a path's check and the act by that path\n";
}

namespace {

// One attacked run by name: the action right before the occurrence-th call of that name.
struct Interleaving {
    const char* what;
    size_t startingState;
    size_t action;
    const char* beforeCall;
    int occurrence;
    bool wine;
    // "": the tool starts; otherwise the box's text.
    std::string box;
    bool outsideKept = true;  // the administrator's folder elsewhere stays as it was
};

void run_interleaving(const Interleaving& c) {
    // The unattacked run tells which boundary that is.
    prepare(starting_states()[c.startingState], c.wine);
    run_launcher();
    const std::vector<std::string> names = pd::state().calls;
    int seen = 0;
    bool acted = false;
    size_t boundary = 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == c.beforeCall && ++seen == c.occurrence) boundary = i + 1;
    ASSERT_NE(boundary, 0u) << c.what;
    prepare(starting_states()[c.startingState], c.wine);
    pd::state().config.beforeCall = [&](size_t call) {
        if (call != boundary) return;
        acted = true;
        actions()[c.action].act();
    };
    int exitCode = run_launcher();
    ASSERT_TRUE(acted) << c.what;
    EXPECT_EQ(broken_rule(exitCode), "") << c.what;
    if (c.box.empty()) {
        EXPECT_TRUE(pd::state().boxes.empty()) << c.what << ": " << only_box();
    } else {
        EXPECT_EQ(only_box(), c.box + kContact) << c.what;
    }
    if (c.outsideKept)
        EXPECT_EQ(pd::file_bytes(kVictimStaging + u"\\tool.exe"), "an administrator's program") << c.what;
}

}  // namespace

TEST(LocalAttacker, NamedInterleavings) {
    const Interleaving cases[] = {
        // Windows refuses to rename a folder above a held one: the swap fails, the run goes on.
        {"the parent swapped after the staging folder's check, before it is set aside", 2, 0, "rename_in", 1, false,
         ""},
        {"the parent swapped before the temporary folder is held: where TEMP leads then, as if the user had set it", 2,
         0, "open_folder_following_links", 1, false, "", false},
        {"a junction at the staging name before it is opened: set aside as a link", 0, 2, "open_folder_in", 1, false,
         ""},
        {"a junction at .old-1 before the set-aside: the next name takes the folder", 2, 4, "rename_in", 1, false, ""},
        {"something in the user's folder held open before the set-aside", 2, 9, "rename_in", 1, false,
         "Could not remove the tool's old files! "},
        {"a folder of the user's made before the launcher makes its own", 0, 6, "create_folder_in", 1, false,
         "The unpacking folder is not a plain folder! "},
        // Wine renames a folder above a held one, and renames by the old path: the path is seen
        // to lead elsewhere before the rename, and nothing is renamed.
        {"Wine: the parent swapped after the staging folder's check", 2, 0, "GetCurrentProcessId", 1, true,
         "Could not remove the tool's old files! "},
    };
    for (const Interleaving& c : cases) run_interleaving(c);
}
