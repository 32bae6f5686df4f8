// The Debian package as a vendor installs it: `cpack -G DEB` of this build, unpacked with
// `dpkg -x` into a scratch root outside this build, and used from there with this build's source
// and build folders hidden (run_hidden), so nothing passes by falling back to the build tree.
#include "shipped_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using images::run_tool;
using images::ToolResult;

// The package, built and unpacked once for every case.
struct Package {
    std::string dir;      // outside this build: the .deb, the scratch root and the shipped tool
    std::string deb;      // the package file
    std::string root;     // where dpkg -x unpacked it
    std::string problem;  // why it couldn't be built or unpacked; empty when it was

    std::string file(const std::string& path) const { return root + "/" + path; }
    // PACKAGE_NAME is a string literal macro, so the compiler joins it with its neighbours into
    // one path.
    std::string doc(const std::string& name) const { return file("usr/share/doc/" PACKAGE_NAME "/" + name); }
};

// Each step needs the result of the one before, so the first failure ends the work. It is kept in
// problem instead of being asserted here, and SetUp then fails every case with that text.
Package make_package() {
    Package p;
    p.dir = outside_dir();
    ToolResult cpack = run_tool({PACKAGE_CPACK, "-G", "DEB", "--config", PACKAGE_CPACK_CONFIG, "-B", p.dir + "deb"});
    if (cpack.exitCode != 0) {
        p.problem = "cpack -G DEB failed:\n" + cpack.output;
        return p;
    }
    // Looks at the top level of the output folder alone, without descending into subfolders. The
    // path stays empty when no .deb is there, which the next check turns into a problem.
    for (const auto& entry : fs::directory_iterator(p.dir + "deb"))
        if (entry.path().extension() == ".deb") p.deb = entry.path();
    if (p.deb.empty()) {
        p.problem = "cpack -G DEB wrote no .deb into " + p.dir + "deb:\n" + cpack.output;
        return p;
    }
    p.root = p.dir + "root";
    ToolResult unpack = run_tool({"dpkg", "-x", p.deb, p.root});
    if (unpack.exitCode != 0) p.problem = "dpkg -x " + p.deb + " failed:\n" + unpack.output;
    return p;
}

class DebianPackage : public ::testing::Test {
  protected:
    // GoogleTest calls this once before the suite's first case, so the cases share one package and
    // must not depend on changes that another case makes to it.
    static void SetUpTestSuite() { package_ = std::make_unique<Package>(make_package()); }
    static void TearDownTestSuite() {
        if (!package_) return;
        // Passed() covers the whole test program, so a failure in another suite also keeps the
        // folder for a look afterwards.
        if (::testing::UnitTest::GetInstance()->Passed())
            fs::remove_all(package_->dir);
        else
            std::cerr << "the package and its scratch root stay in " << package_->dir << "\n";
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs on a package
    // that wasn't unpacked.
    void SetUp() override { ASSERT_TRUE(package_->problem.empty()) << package_->problem; }

    const Package& package() const { return *package_; }
    std::string tool() const { return package_->file("usr/bin/launcher-pack"); }
    // PATH with the scratch root's programs first, for programs that call launcher-pack by name.
    std::pair<std::string, std::string> path_to_root() const {
        // With PATH "/usr/bin" the result is "<root>/usr/bin:/usr/bin". The inherited part must
        // stay, because the programs started also need the host's own tools; the fallback serves
        // when PATH is unset.
        const char* path = getenv("PATH");
        return {"PATH", package_->file("usr/bin") + ":" + (path ? path : "/usr/bin:/bin")};
    }

  private:
    static std::unique_ptr<Package> package_;
};

std::unique_ptr<Package> DebianPackage::package_;

// A text shorter than head compares unequal instead of throwing, so short tool output is fine
// here.
bool starts_with(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::string field(const std::string& deb, const std::string& name) {
    ToolResult result = run_tool({"dpkg-deb", "--field", deb, name});
    // EXPECT is used because an ASSERT can't stand in a function that returns a value; on failure
    // the output still goes back to the caller.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::string value = result.output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

TEST_F(DebianPackage, ControlFieldsNameTheToolsThatSigningRuns) {
    EXPECT_EQ(field(package().deb, "Package"), PACKAGE_NAME);
    EXPECT_EQ(field(package().deb, "Version"), PACKAGE_VERSION);
    std::string depends = field(package().deb, "Depends");
    // ca-certificates: this machine's roots, which time stamps and a plain inspect verify against.
    for (const char* tool : {"osslsigncode", "openssl", "ca-certificates"})
        EXPECT_NE(depends.find(tool), std::string::npos) << "Depends: " << depends;
    // The token engine serves only the token path of sign.sh, and bash-completion loads the
    // completion: recommended, not required.
    EXPECT_EQ(field(package().deb, "Recommends"), "libengine-pkcs11-openssl, bash-completion");
    EXPECT_EQ(depends.find("pkcs11"), std::string::npos) << "Depends: " << depends;
}

TEST_F(DebianPackage, DocumentsLieInTheFolderNamedAfterThePackage) {
    std::vector<std::string> docFolders;
    for (const auto& entry : fs::directory_iterator(package().file("usr/share/doc")))
        docFolders.push_back(entry.path().filename());
    // Comparing the whole list also catches a second documentation folder, not just a missing one.
    EXPECT_EQ(docFolders, std::vector<std::string>{PACKAGE_NAME});

    for (const char* name :
         {"README.md", "copyright", "changelog.gz", "docs/signing.md", "docs/inspect-json.md", "docs/release-file.md"})
        EXPECT_TRUE(fs::is_regular_file(package().doc(name))) << name << " isn't in " << package().doc("");
    std::string copyright = read_file(package().doc("copyright"));
    EXPECT_TRUE(starts_with(copyright, "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        << "copyright isn't in the machine-readable format:\n"
        << copyright.substr(0, 200);

    // changelog.gz: Debian's format, its latest entry the package's version.
    ToolResult changelog = run_tool({"gzip", "-dc", package().doc("changelog.gz")});
    ASSERT_EQ(changelog.exitCode, 0) << changelog.output;
    // The brackets and the space after them bound the version: 1.2 doesn't match an entry for
    // 1.20.
    EXPECT_TRUE(starts_with(changelog.output, PACKAGE_NAME " (" PACKAGE_VERSION ") "))
        << "the changelog's latest entry isn't version " PACKAGE_VERSION " (packaging/changelog):\n"
        << changelog.output.substr(0, 200);
    // A line starting with " -- " is the trailer that closes an entry in Debian's changelog
    // format.
    EXPECT_NE(changelog.output.find("\n -- "), std::string::npos) << changelog.output;
}

TEST_F(DebianPackage, InstalledToolRunsFromTheScratchRoot) {
    ToolResult version = run_hidden({tool(), "--version"});
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output, "launcher-pack " PACKAGE_VERSION "\n");
    // The signing script on PATH, as its man page names it.
    ToolResult sign = run_hidden({package().file("usr/bin/launcher-pack-sign"), "--version"});
    EXPECT_EQ(sign.exitCode, 0) << sign.output;
    EXPECT_EQ(sign.output.rfind("sign.sh ", 0), 0u) << sign.output;
}

TEST_F(DebianPackage, ManPagesRenderWithTheirProgramsHelp) {
    // Each page and a text of its program's --help that the page must carry.
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"launcher-pack", "describes a command"},    {"launcher-pack-release", "--sign-script"},
        {"launcher-pack-pack", "--compressor"},      {"launcher-pack-embed", "--image"},
        {"launcher-pack-inspect", "--json"},         {"sign.sh", "SIGN_PIN_FILE"},
        {"launcher-pack-check-signing", "--config"}, {"launcher-pack-verify", "RELEASED.exe"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.first);
        std::string file = package().file("usr/share/man/man1/" + page.first + ".1.gz");
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        ToolResult man = run_tool({"man", "-P", "cat", "-l", file}, {{"MANWIDTH", "100"}, {"MANPAGER", "cat"}});
        ASSERT_EQ(man.exitCode, 0) << man.output;
        for (const std::string& text :
             {std::string("NAME"), page.first + " - ", std::string("SYNOPSIS"), std::string("SEE ALSO"), page.second})
            EXPECT_NE(man.output.find(text), std::string::npos) << "no '" << text << "' in:\n" << man.output;
    }
    // The signing script is on PATH as launcher-pack-sign, and `man launcher-pack-sign` finds its page.
    std::string signPage = package().file("usr/share/man/man1/launcher-pack-sign.1.gz");
    ASSERT_TRUE(fs::is_symlink(signPage)) << signPage;
    EXPECT_EQ(fs::read_symlink(signPage), "sign.sh.1.gz");
    ToolResult man = run_tool({"man", "-P", "cat", "-l", signPage}, {{"MANWIDTH", "100"}, {"MANPAGER", "cat"}});
    ASSERT_EQ(man.exitCode, 0) << man.output;
    EXPECT_NE(man.output.find("sign.sh - "), std::string::npos) << man.output;
}

TEST_F(DebianPackage, CompletionOffersWhatTheInstalledToolsHelpLists) {
    std::string completion = package().file("usr/share/bash-completion/completions/launcher-pack");
    ASSERT_TRUE(fs::is_regular_file(completion)) << completion;
    // The words typed (the last one being completed) and words the completion must offer.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"launcher-pack ''", {"release", "pack", "embed", "inspect", "check-signing", "verify", "help"}},
        {"launcher-pack help ''", {"release", "pack", "embed", "inspect", "check-signing", "verify"}},
        {"launcher-pack help ch", {"check-signing"}},
        {"launcher-pack --", {"--version", "--help"}},
        {"launcher-pack pack --c", {"--compressor"}},
        {"launcher-pack verify --", {"--main", "--x64", "--x86", "--config", "--follow-links", "--jobs"}},
        {"launcher-pack release --", {"--main", "--x64", "--x86", "--output", "--unsigned", "--sign-script"}},
        {"launcher-pack pack --arch ''", {"x64", "x86"}},
        {"launcher-pack pack --compressor ''", {"default", "best", "zlib", "libdeflate"}},
        {"launcher-pack pack --compressor = l", {"libdeflate"}},
        {"launcher-pack inspect --json --ca " + package().file("usr/share/doc/"),
         {package().file("usr/share/doc/" PACKAGE_NAME)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string script = "source '" + completion + "'\nCOMP_WORDS=(" + c.first +
                             ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_launcher_pack\n"
                             "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
        ToolResult result = run_hidden({"bash", "-c", script}, "", {path_to_root()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        for (const std::string& word : c.second)
            EXPECT_NE(("\n" + result.output).find("\n" + word + "\n"), std::string::npos)
                << "'" << word << "' not offered; offered:\n"
                << result.output;
    }
}

TEST_F(DebianPackage, ReleasesAToolWithTheInstalledFiles) {
    write_shipped_tool(package().dir);
    std::string released = package().dir + "out/Scanner-setup.exe";
    fs::create_directories(package().dir + "out");
    ToolResult release = run_hidden({tool(), "release", "--allow-demo-branding", "--allow-test-signature", "--main", kShippedMain, "--x64",
                                     package().dir + "dist/x64", "--x86", package().dir + "dist/x86", "-o", released});
    ASSERT_EQ(release.exitCode, 0) << release.output;
    EXPECT_NE(release.output.find("released " + released + ": passed inspection"), std::string::npos) << release.output;

    ToolResult inspect =
        run_hidden({tool(), "inspect", "--allow-test-signature", "--ca", released + ".test-ca.pem", released});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
}

}  // namespace
}  // namespace e2e
