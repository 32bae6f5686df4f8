// What the tool reads and writes, through the built launcher-pack (each run cut off after a
// minute, so a tool that blocks on a FIFO fails instead of hanging): inputs are regular files
// the vendor named, outputs never touch an input, and every way of naming a side's files gives
// the same pack.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/support/test_files.h"
#include "tests/support/test_packs.h"
#include "tests/support/tool_runs.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> expand_all(const std::vector<std::string>& texts, const std::string& folder) {
    std::vector<std::string> result;
    for (const std::string& text : texts) result.push_back(expanded_in(text, folder));
    return result;
}

// A vendor's tree: both sides of a tool, a secret outside them, an empty out/, two packs and a
// stand-in for the linked launcher.
void write_vendor_tree(const ScratchFolder& folder) {
    for (const char* sub : {"dist/x64", "dist/x86", "outside", "out", "packs"})
        fs::create_directories(folder.file(sub));
    folder.write("dist/x64/tool.exe", x64_program());
    folder.write("dist/x64/core.dll", x64_library());
    folder.write("dist/x86/tool.exe", x86_program());
    folder.write("dist/x86/core.dll", x86_library());
    folder.write("outside/secret.txt", text_bytes("the build machine's secret"));
    folder.write("outside/notes.txt", text_bytes("the vendor's notes"));
    folder.write("packs/x64.pack", test_pack("tool.exe", {{"tool.exe", "x64"}}));
    folder.write("packs/x86.pack", test_pack("tool.exe", {{"tool.exe", "x86"}}));
    folder.write("linked.exe", repetitive_bytes(4096));
}

// Every entry under root as it is, links and FIFOs unopened: a refusal must leave all of it.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
        fs::file_status status = item.symlink_status();
        std::string& seen = entries[item.path().string()];
        if (fs::is_symlink(status)) {
            seen = "link to " + fs::read_symlink(item.path()).string();
        } else if (fs::is_regular_file(status)) {
            std::vector<uint8_t> bytes = read_bytes(item.path().string());
            seen.assign(bytes.begin(), bytes.end());
        } else {
            seen = fs::is_directory(status) ? "folder" : "other";
        }
    }
    return entries;
}

void link(const ScratchFolder& f, const std::string& target, const std::string& at) {
    fs::create_symlink(expanded_in(target, f.path()), f.file(at));
}

void fifo(const ScratchFolder& f, const std::string& at) { ASSERT_EQ(mkfifo(f.file(at).c_str(), 0600), 0); }

void nothing(const ScratchFolder&) {}

struct PathRefusal {
    const char* label;
    std::function<void(const ScratchFolder&)> arrange;  // beyond the vendor tree
    std::vector<std::string> args;                      // of launcher-pack
    int exitCode;                                       // 1 refused, 2 wrong command line
    std::vector<std::string> named;                     // what standard error must hold
    std::vector<std::string> absent = {};               // what it must not
    std::vector<std::string> environment = {};
};

void PrintTo(const PathRefusal& c, std::ostream* os) { *os << c.label; }

#define RELEASE_X64_X86 "release", "--allow-demo-branding", "--main", "tool.exe", "--x64", "%/dist/x64", "--x86", "%/dist/x86"
#define PACK_X64 "pack", "--main", "tool.exe"
#define EMBED_PACKS "embed", "--image", "%/linked.exe", "--x64", "%/packs/x64.pack", "--x86", "%/packs/x86.pack"

const PathRefusal kRefusals[] = {
    // Inputs: regular files only, links refused with where they point.
    {"pack_link_in_an_input_folder_to_a_file_outside",
     [](const ScratchFolder& f) { link(f, "%/outside/secret.txt", "dist/x64/secret.dll"); },
     {PACK_X64, "-o", "%/out/x64.pack", "%/dist/x64"},
     1,
     {"launcher-pack: %/dist/x64/secret.dll: is a link to %/outside/secret.txt inside %/dist/x64", "--follow-links"}},
    {"release_link_in_an_input_folder_to_a_file_outside",
     [](const ScratchFolder& f) { link(f, "%/outside/secret.txt", "dist/x86/secret.dll"); },
     {RELEASE_X64_X86, "--unsigned", "--image", "%/linked.exe", "-o", "%/out/T.exe"},
     1,
     {"launcher-pack: %/dist/x86/secret.dll: is a link to %/outside/secret.txt inside %/dist/x86", "--follow-links"}},
    {"pack_link_named_on_the_command_line",
     [](const ScratchFolder& f) { link(f, "%/outside/secret.txt", "secret.dll"); },
     {PACK_X64, "-o", "%/out/x64.pack", "%/dist/x64/tool.exe", "%/secret.dll"},
     1,
     {"launcher-pack: %/secret.dll: is a link to %/outside/secret.txt;", "give the file itself", "--follow-links"}},
    {"pack_fifo_in_an_input_folder",
     [](const ScratchFolder& f) { fifo(f, "dist/x64/pipe"); },
     {PACK_X64, "-o", "%/out/x64.pack", "%/dist/x64"},
     1,
     {"launcher-pack: %/dist/x64/pipe: is a FIFO (named pipe) inside %/dist/x64, not a regular file"}},
    {"release_fifo_in_an_input_folder",
     [](const ScratchFolder& f) { fifo(f, "dist/x64/pipe"); },
     {RELEASE_X64_X86, "--unsigned", "--image", "%/linked.exe", "-o", "%/out/T.exe"},
     1,
     {"launcher-pack: %/dist/x64/pipe: is a FIFO (named pipe) inside %/dist/x64"}},
    {"pack_fifo_named",
     [](const ScratchFolder& f) { fifo(f, "pipe"); },
     {PACK_X64, "-o", "%/out/x64.pack", "%/dist/x64/tool.exe", "%/pipe"},
     1,
     {"launcher-pack: %/pipe: is a FIFO (named pipe), not a regular file"}},
    {"inspect_fifo",
     [](const ScratchFolder& f) { fifo(f, "pipe"); },
     {"inspect", "%/pipe"},
     1,
     {"launcher-pack: %/pipe: is a FIFO (named pipe), not a regular file"}},
    {"inspect_link_to_a_fifo",
     [](const ScratchFolder& f) {
         fifo(f, "pipe");
         link(f, "%/pipe", "pipe.pack");
     },
     {"inspect", "%/pipe.pack"},
     1,
     {"launcher-pack: %/pipe.pack: is a FIFO (named pipe)"}},
    {"embed_fifo_as_a_pack",
     [](const ScratchFolder& f) { fifo(f, "pipe"); },
     {"embed", "--image", "%/linked.exe", "--x64", "%/pipe", "--x86", "%/packs/x86.pack", "-o", "%/out/r.exe"},
     1,
     {"launcher-pack: %/pipe: is a FIFO (named pipe), not a regular file"}},
    {"embed_fifo_as_the_image",
     [](const ScratchFolder& f) { fifo(f, "pipe"); },
     {"embed", "--unchecked", "--image", "%/pipe", "--x64", "%/packs/x64.pack", "--x86", "%/packs/x86.pack", "-o",
      "%/out/r.exe"},
     1,
     {"launcher-pack: %/pipe: is a FIFO (named pipe), not a regular file"}},
    {"pack_as_before_a_folder",
     nothing,
     {PACK_X64, "-o", "%/out/x64.pack", "--as", "x.exe", "%/dist/x64"},
     1,
     {"launcher-pack: %/dist/x64: is a folder, and the name x.exe given for it names one file; give --as before each "
      "file"}},

    // Outputs: never an input, never in an input folder, never through a link.
    {"release_output_inside_an_input_folder",
     nothing,
     {RELEASE_X64_X86, "--unsigned", "--image", "%/linked.exe", "-o", "%/dist/x64/T.exe"},
     1,
     {"launcher-pack: %/dist/x64/T.exe: lies inside the input folder %/dist/x64 (--x64)"}},
    {"pack_output_inside_an_input_folder",
     nothing,
     {PACK_X64, "-o", "%/dist/x64/x64.pack", "%/dist/x64"},
     1,
     {"launcher-pack: %/dist/x64/x64.pack: lies inside the input folder %/dist/x64 (PATH)"}},
    {"release_output_deep_inside_an_input_folder",
     nothing,
     {"release", "--allow-demo-branding", "--main", "tool.exe", "--x64", "%/dist", "--x86", "%/dist/x86", "--unsigned", "-o",
      "%/dist/x64/T.exe"},
     1,
     {"launcher-pack: %/dist/x64/T.exe: lies inside the input folder %/dist (--x64)"}},
    {"release_output_inside_an_input_folder_through_a_link",
     [](const ScratchFolder& f) { link(f, "%/dist", "shortcut"); },
     {RELEASE_X64_X86, "--unsigned", "--image", "%/linked.exe", "-o", "%/shortcut/x86/T.exe"},
     1,
     {"launcher-pack: %/shortcut/x86/T.exe: lies inside the input folder %/dist/x86 (--x86)"}},
    {"pack_output_naming_an_input",
     nothing,
     {PACK_X64, "-o", "%/dist/x64/core.dll", "%/dist/x64/tool.exe", "%/dist/x64/core.dll"},
     1,
     {"launcher-pack: %/dist/x64/core.dll: is also an input (PATH %/dist/x64/core.dll)"}},
    {"release_output_naming_an_input",
     nothing,
     {"release", "--allow-demo-branding", "--main", "tool.exe", "--x64", "%/dist/x64/tool.exe", "--x64", "%/dist/x64/core.dll", "--x86",
      "%/dist/x86", "--unsigned", "--image", "%/linked.exe", "-o", "%/dist/x64/core.dll"},
     1,
     {"launcher-pack: %/dist/x64/core.dll: is also an input (--x64 %/dist/x64/core.dll): the unsigned release would "
      "replace it"}},
    {"release_output_naming_its_icon",
     [](const ScratchFolder& f) { f.write("out/T.exe", text_bytes("the vendor's icon, named oddly")); },
     {RELEASE_X64_X86, "--unsigned", "--image", "%/linked.exe", "--icon", "%/out/T.exe", "-o", "%/out/T.exe"},
     1,
     {"launcher-pack: %/out/T.exe: is also an input (the release's icon %/out/T.exe)"}},
    {"embed_output_naming_its_image",
     nothing,
     {EMBED_PACKS, "-o", "%/linked.exe"},
     1,
     {"launcher-pack: %/linked.exe: is also an input (--image %/linked.exe)"}},
    {"pack_output_at_a_link",
     [](const ScratchFolder& f) { link(f, "%/outside/notes.txt", "out/x64.pack"); },
     {PACK_X64, "-o", "%/out/x64.pack", "%/dist/x64"},
     1,
     {"launcher-pack: %/out/x64.pack: is a link to %/outside/notes.txt: the pack is never written through a link"}},
    {"release_listing_at_a_link",
     [](const ScratchFolder& f) { link(f, "%/outside/notes.txt", "out/T.exe.inspect.txt"); },
     {RELEASE_X64_X86, "--unsigned", "--image", "%/linked.exe", "-o", "%/out/T.exe"},
     1,
     {"launcher-pack: %/out/T.exe.inspect.txt: is a link to %/outside/notes.txt: the release's listing"}},
    {"release_kept_unsigned_image_at_a_link",
     [](const ScratchFolder& f) { link(f, "%/outside/notes.txt", "out/T-unsigned.exe"); },
     {RELEASE_X64_X86, "--keep-unsigned", "--image", "%/linked.exe", "-o", "%/out/T.exe"},
     1,
     {"launcher-pack: %/out/T-unsigned.exe: is a link to %/outside/notes.txt: the unsigned release"}},
    {"release_test_root_at_a_link",
     [](const ScratchFolder& f) { link(f, "%/outside/notes.txt", "out/root.pem"); },
     {RELEASE_X64_X86, "--image", "%/linked.exe", "-o", "%/out/T.exe"},
     1,
     {"launcher-pack: %/out/root.pem: is a link to %/outside/notes.txt: the test PKI's root certificate",
      "set SIGN_TEST_CA_OUT to another path"},
     {},
     {"SIGN_TEST_PKI=1", "SIGN_TEST_CA_OUT=%/out/root.pem"}},
    {"release_output_folder_missing",
     nothing,
     {RELEASE_X64_X86, "--image", "%/linked.exe", "-o", "%/missing/T.exe"},
     1,
     {"launcher-pack: %/missing/T.exe: can't be written: the folder %/missing does not exist"},
     {"-unsigned", "inspect.txt"}},
    {"pack_output_is_a_folder",
     nothing,
     {PACK_X64, "-o", "%/out", "%/dist/x64"},
     1,
     {"launcher-pack: %/out: is a folder, and the pack is a file; give another -o"}},

    // Hints name what the command has; usage mistakes name what is missing.
    {"release_refuses_a_payload_without_options_it_lacks",
     nothing,
     {"release", "--allow-demo-branding", "--main", "tool.exe", "--x64", "%/dist/x86", "--x86", "%/dist/x86", "--unsigned", "--image",
      "%/linked.exe", "-o", "%/out/T.exe"},
     1,
     {"launcher-pack: %/dist/x86/tool.exe: ", "x64 pack"},
     {"--unchecked", "--arch"}},
    {"release_without_output", nothing, {RELEASE_X64_X86}, 2, {"launcher-pack: release: missing -o FILE\n"}},
    {"release_without_sides",
     nothing,
     {"release", "--allow-demo-branding", "--main", "tool.exe", "-o", "%/out/T.exe"},
     2,
     {"launcher-pack: release: missing --x64 PATH (or --x86-only) and --x86 PATH\n"}},
    {"pack_without_main",
     nothing,
     {"pack", "-o", "%/out/x64.pack", "%/dist/x64"},
     2,
     {"launcher-pack: pack: missing --main NAME\n"}},
    {"embed_without_packs",
     nothing,
     {"embed", "-o", "%/out/r.exe"},
     2,
     {"launcher-pack: embed: missing --x64 PACKX64.bin (or --x86-only) and --x86 PACKX86.bin\n"}},
    {"release_second_path_after_one_option",
     nothing,
     {"release", "--allow-demo-branding", "--main", "tool.exe", "--x64", "%/dist/x64/tool.exe", "%/dist/x64/core.dll", "--x86", "%/dist/x86",
      "-o", "%/out/T.exe"},
     2,
     {"unexpected argument '%/dist/x64/core.dll': --x64 and --x86 take one PATH each",
      "(--x64 %/dist/x64/core.dll or --x86 %/dist/x64/core.dll)"}},
    {"release_keep_unsigned_with_unsigned",
     nothing,
     {RELEASE_X64_X86, "--unsigned", "--keep-unsigned", "-o", "%/out/T.exe"},
     2,
     {"launcher-pack: release: --keep-unsigned keeps the unsigned image of a signed release"}},
};

class PathRefusals : public ::testing::TestWithParam<PathRefusal> {};

TEST_P(PathRefusals, NameTheFaultAndLeaveEveryFileAsItWas) {
    const PathRefusal& c = GetParam();
    ScratchFolder folder;
    write_vendor_tree(folder);
    c.arrange(folder);
    std::map<std::string, std::string> before = snapshot(folder.path());

    ProgramResult run = run_launcher_pack(expand_all(c.args, folder.path()), expand_all(c.environment, folder.path()));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& part : expand_all(c.named, folder.path()))
        EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
    for (const std::string& part : c.absent)
        EXPECT_EQ(run.err.find(part), std::string::npos) << "\"" << part << "\" in: " << run.err;
    EXPECT_EQ(snapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<PathRefusal>& info) {
                             return std::string(info.param.label);
                         });

// Runs in the test folder, so that relative paths are what a vendor types.
class InFolder {
  public:
    explicit InFolder(const std::string& path) : previous_(fs::current_path()) { fs::current_path(path); }
    ~InFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

TEST(PackPaths, EveryWayOfNamingASidesFilesGivesTheSamePack) {
    ScratchFolder folder;
    write_vendor_tree(folder);
    InFolder inFolder(folder.path());
    const std::vector<std::vector<std::string>> ways = {
        {"dist/x64/core.dll", "dist/x64/tool.exe"},  // dist/x64/* as the shell expands it
        {"dist/x64"},
        {"./dist/x64/"},
        {"dist/x64", "dist/x64"},
        {"dist/x64/core.dll", "dist/x64"},
        {"dist/x64/core.dll", folder.file("dist/x64/tool.exe")},
        {"--as", "core.dll", "dist/x86/../x64/core.dll", "dist/x64/tool.exe"},
    };
    std::vector<uint8_t> first;
    for (size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(ways[i]));
        std::string out = "out/" + std::to_string(i) + ".pack";
        std::vector<std::string> args = {"pack", "--main", "tool.exe", "-o", out};
        args.insert(args.end(), ways[i].begin(), ways[i].end());
        ProgramResult run = run_launcher_pack(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind("wrote " + out + ": x64 pack, 2 entries, ", 0), 0u) << run.out;
        if (i == 0) first = read_bytes(out);
        EXPECT_EQ(read_bytes(out), first);
    }
    ProgramResult listing = run_launcher_pack({"inspect", "out/0.pack"});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("  core.dll; "), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("  tool.exe; "), std::string::npos) << listing.out;
}

TEST(PackPaths, FollowLinksPacksWhatALinkPointsToUnderTheLinksNameAndSaysSo) {
    ScratchFolder folder;
    write_vendor_tree(folder);
    ProgramResult real =
        run_launcher_pack({"pack", "--main", "tool.exe", "-o", folder.file("out/real.pack"), folder.file("dist/x64")});
    ASSERT_EQ(real.exitCode, 0) << real.err;
    fs::create_directories(folder.file("linked"));
    link(folder, "%/dist/x64/tool.exe", "linked/tool.exe");
    link(folder, "%/dist/x64/core.dll", "linked/core.dll");
    ProgramResult followed = run_launcher_pack({"pack", "--follow-links", "--main", "tool.exe", "-o",
                                                folder.file("out/followed.pack"), folder.file("linked")});
    ASSERT_EQ(followed.exitCode, 0) << followed.err;
    EXPECT_NE(followed.out.find("followed the link " + folder.file("linked/core.dll") + " -> " +
                                folder.file("dist/x64/core.dll") + "\n"),
              std::string::npos)
        << followed.out;
    EXPECT_EQ(read_bytes(folder.file("out/followed.pack")), read_bytes(folder.file("out/real.pack")));
}

// The release's own files in out/: the released file and its listing, the unsigned image only
// when asked for, no step's file left behind, and nothing at all after a failure. Signed by
// res/sign.sh with the test PKI, or by a stand-in script that fails in the way a case needs.
class ReleaseFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_regular_file(LAUNCHER_LINKED_IMAGE)) GTEST_SKIP() << "no linked launcher in this build";
        write_vendor_tree(folder_);
        fs::create_directory(folder_.file("out"));
    }

    // A stand-in signing script of these shell lines, IN and OUT as $1 and $2.
    std::string sign_script(const std::string& lines) {
        folder_.write("sign.sh", text_bytes("#!/bin/sh\n" + lines + "\n"));
        fs::permissions(folder_.file("sign.sh"), fs::perms::owner_all);
        return folder_.file("sign.sh");
    }

    std::vector<std::string> release_args(const std::vector<std::string>& options, const std::string& script = "") {
        std::vector<std::string> args = {"release",
                                         "--allow-demo-branding",
                                         "--main",
                                         "tool.exe",
                                         "--x64",
                                         folder_.file("dist/x64"),
                                         "--x64",
                                         folder_.file("dist/x64"),
                                         "--x86",
                                         folder_.file("dist/x86"),
                                         "--image",
                                         LAUNCHER_LINKED_IMAGE,
                                         "--allow-test-signature",
                                         "-o",
                                         folder_.file("out/T.exe")};
        if (!script.empty()) args.insert(args.end(), {"--sign-script", script});
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    ProgramResult release(const std::vector<std::string>& options, const std::string& script = "") {
        return run_launcher_pack(release_args(options, script), {"SIGN_TEST_PKI=1"});
    }

    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& item : fs::directory_iterator(folder_.file("out")))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder folder_;
};

TEST_F(ReleaseFiles, KeepsTheUnsignedImageOnlyWhenAsked) {
    struct Way {
        std::vector<std::string> options;
        std::vector<std::string> files;
    };
    const Way ways[] = {
        {{}, {"T.exe", "T.exe.cdx.json", "T.exe.inspect.txt", "T.exe.test-ca.pem"}},
        {{"--keep-unsigned"}, {"T-unsigned.exe", "T.exe", "T.exe.cdx.json", "T.exe.inspect.txt", "T.exe.test-ca.pem"}},
        {{"--unsigned"}, {"T.exe", "T.exe.cdx.json", "T.exe.inspect.txt"}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(::testing::PrintToString(way.options));
        fs::remove_all(folder_.file("out"));
        fs::create_directory(folder_.file("out"));
        ProgramResult run = release(way.options);
        EXPECT_NE(run.out.find("released " + folder_.file("out/T.exe") + ": passed"), std::string::npos)
            << run.out << run.err;
        EXPECT_EQ(written(), way.files);
        std::vector<uint8_t> listing = read_bytes(folder_.file("out/T.exe.inspect.txt"));
        EXPECT_NE(std::string(listing.begin(), listing.end()).find("PACKX64"), std::string::npos);
    }
}

// A release that passed with a warning keeps it in its listing, which outlives the run's
// standard error.
TEST_F(ReleaseFiles, KeepsItsWarningsInTheListing) {
    folder_.write("dist/x64/tool.exe", x64_program_importing({"kernel32.dll"}, {"ext.dll"}));
    ProgramResult run = release({"--unsigned"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: "), std::string::npos) << run.err;
    std::vector<uint8_t> bytes = read_bytes(folder_.file("out/T.exe.inspect.txt"));
    std::string listing(bytes.begin(), bytes.end());
    size_t warnings = listing.find("\nwarnings:\n");
    ASSERT_NE(warnings, std::string::npos) << listing;
    EXPECT_NE(listing.find("\"ext.dll\", delay-loaded by", warnings), std::string::npos) << listing;
    EXPECT_LT(warnings, listing.find("\nverdict: passed")) << listing;
}

// However a release fails, after it there is nothing at -o or beside it: not the signed file,
// its listing, the unsigned image kept on request, the test root, nor a step's file.
TEST_F(ReleaseFiles, LeavesNothingAfterAFailure) {
    struct Failure {
        const char* what;
        std::string script;  // the stand-in's lines
        std::vector<std::string> options;
        const char* message;
    };
    std::string sign = std::string("SIGN_TEST_PKI=1 ") + LAUNCHER_SIGN_SCRIPT + " \"$1\" \"$2\"";
    const Failure failures[] = {
        {"the final inspection fails", "cp \"$1\" \"$2\"", {}, "FAILED inspection"},
        {"the inspection fails, unsigned image kept", "cp \"$1\" \"$2\"", {"--keep-unsigned"}, "nothing was released"},
        {"the signing script fails after writing",
         "cp \"$1\" \"$2\"; touch \"$2.test-ca.pem\"; exit 3",
         {},
         "exited with 3"},
        {"the signing script is killed after writing", "cp \"$1\" \"$2\"; kill -KILL $$", {}, "was ended by a signal"},
        // The listing's place taken once the checks passed, as a full disk would refuse it.
        {"the listing can't be written", sign + " && mkdir \"$2.inspect.txt\"", {}, "T.exe.inspect.txt: can't be"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        fs::remove_all(folder_.file("out"));
        fs::create_directory(folder_.file("out"));
        ProgramResult run = release(f.options, sign_script(f.script));
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
        EXPECT_EQ(written(), std::vector<std::string>{});
    }
}

// Stopped while it signs, the release ends the signing script first (so it writes nothing more),
// removes what it wrote and ends by the signal.
TEST_F(ReleaseFiles, StoppedWhileSigningEndsTheScriptAndLeavesNothing) {
    std::string script = sign_script("echo $$ >\"$2.pid\"; cp \"$1\" \"$2\"; exec sleep 60");
    std::string pid = folder_.file("out/T.exe.pid");
    for (const char* signal : {"TERM", "INT"}) {
        SCOPED_TRACE(signal);
        std::string command = "\"$0\" \"$@\" & tool=$!; while [ ! -s '" + pid + "' ]; do sleep 0.1; done; kill -" +
                              signal + " $tool; wait $tool; echo \"tool $?\"; kill -0 $(cat '" + pid +
                              "') 2>/dev/null && echo script alive; rm -f '" + pid + "'";
        std::vector<std::string> args = {"-c", command, LAUNCHER_PACK_EXECUTABLE};
        std::vector<std::string> release = release_args({}, script);
        args.insert(args.end(), release.begin(), release.end());
        ProgramResult run = run_program("/bin/bash", args);
        EXPECT_EQ(run.out, std::string("tool ") + (signal == std::string("TERM") ? "143" : "130") + "\n") << run.err;
        EXPECT_EQ(written(), std::vector<std::string>{});
    }
}

// Killed while it signs (SIGKILL, which it can't answer), the release still takes the signing
// script with it: the script never writes the released file that nothing would inspect.
TEST_F(ReleaseFiles, KilledWhileSigningTakesTheScriptWithIt) {
    std::string script = sign_script("echo $$ >\"$2.pid\"; sleep 2; cp \"$1\" \"$2\"");
    std::string pid = folder_.file("out/T.exe.pid");
    std::string command = "\"$0\" \"$@\" & tool=$!; while [ ! -s '" + pid +
                          "' ]; do sleep 0.1; done; kill -KILL $tool; wait $tool; echo \"tool $?\"; sleep 3; kill -0 "
                          "$(cat '" +
                          pid + "') 2>/dev/null && echo script alive; rm -f '" + pid + "'";
    // Its signing step's work folder, which a SIGKILL leaves, in the test's own TMPDIR.
    std::vector<std::string> args = {"TMPDIR=" + folder_.file("out"), "/bin/bash", "-c", command,
                                      LAUNCHER_PACK_EXECUTABLE};
    std::vector<std::string> release = release_args({}, script);
    args.insert(args.end(), release.begin(), release.end());
    ProgramResult run = run_program("/usr/bin/env", args);
    EXPECT_EQ(run.out, "tool 137\n") << run.err;
    for (const std::string& name : written())  // only the unsigned image and the work folder
        EXPECT_TRUE(name.rfind("T.exe.unsigned-", 0) == 0 || name.rfind("launcher-pack-sign.", 0) == 0) << name;
}

// A port on 127.0.0.1 that takes connections and never answers, as a time-stamp server that
// hangs; it closes with the test.
struct SilentPort {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd, 16) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd); }
};

// Killed outright with its whole process group (the signing script and its programs too, so
// that nothing can clean up) while the signing script waits for a time-stamp server, a release
// leaves its signing step's work folder in TMPDIR and the unsigned image beside -o, and never a
// private key (the test PKI's keys live in memory); the next check-signing removes the folder,
// the next release the unsigned image too.
TEST_F(ReleaseFiles, KilledWithItsProcessGroupLeavesWhatTheNextReleaseRemoves) {
    SilentPort server;
    ASSERT_NE(server.port, 0);
    std::string tmp = folder_.file("tmp");
    fs::create_directory(tmp);
    std::string command =
        "setsid \"$0\" \"$@\" & tool=$!; for i in $(seq 600); do "
        "[ -n \"$(find '" + tmp + "' -name 'stamp-0-0-*' 2>/dev/null)\" ] && break; sleep 0.1; done; "
        "grep -rl 'PRIVATE KEY' '" + tmp + "' && echo 'a private key on disk'; "
        "kill -KILL -- -$tool; wait $tool; echo \"tool $?\"";
    std::vector<std::string> args = {"TMPDIR=" + tmp, "SIGN_TEST_PKI=1",
                                      "SIGN_TSA_URL=http://127.0.0.1:" + std::to_string(server.port) + "/",
                                      "SIGN_TSA_TIMEOUT=60", "/bin/bash", "-c", command, LAUNCHER_PACK_EXECUTABLE};
    std::vector<std::string> release = release_args({});
    args.insert(args.end(), release.begin(), release.end());
    ProgramResult killed = run_program("/usr/bin/env", args);
    EXPECT_EQ(killed.out, "tool 137\n") << killed.err;
    std::vector<std::string> left;
    for (const fs::directory_entry& item : fs::directory_iterator(tmp)) left.push_back(item.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("launcher-pack-sign.", 0), 0u) << left[0];
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0].rfind("T.exe.unsigned-", 0), 0u) << written()[0];

    // check-signing removes the work folder; release, the unsigned image beside its -o as well.
    ProgramResult check = run_launcher_pack({"check-signing", "--image", LAUNCHER_LINKED_IMAGE},
                                            {"SIGN_TEST_PKI=1", "TMPDIR=" + tmp});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_TRUE(fs::is_empty(tmp));
    ASSERT_EQ(written().size(), 1u);
    ProgramResult next = run_launcher_pack(release_args({}), {"SIGN_TEST_PKI=1", "TMPDIR=" + tmp});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(written(), (std::vector<std::string>{"T.exe", "T.exe.cdx.json", "T.exe.inspect.txt", "T.exe.test-ca.pem"}));
}

TEST_F(ReleaseFiles, ListingRecordsTheLinksFollowed) {
    link(folder_, "%/outside/notes.txt", "dist/x86/notes.txt");
    ProgramResult run = release({"--unsigned", "--follow-links"});
    std::string link = folder_.file("dist/x86/notes.txt") + " -> " + folder_.file("outside/notes.txt");
    EXPECT_NE(run.out.find("followed the link " + link + "\n"), std::string::npos) << run.out << run.err;
    std::vector<uint8_t> bytes = read_bytes(folder_.file("out/T.exe.inspect.txt"));
    std::string listing(bytes.begin(), bytes.end());
    EXPECT_NE(listing.find("links followed, packed as the files they point to"), std::string::npos) << listing;
    EXPECT_NE(listing.find("  " + link + "\n"), std::string::npos) << listing;
}

}  // namespace
