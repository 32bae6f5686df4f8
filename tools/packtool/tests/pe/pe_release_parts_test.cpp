// What a release is made of, beyond the launcher: the version resource of each packed file in
// the bill of materials, and the proof's taking the release's own version resource and icon
// where they are not the launcher's. The test image is the launcher of the tool these tests run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "pe/pe_rebuild.h"
#include "pe/res_file.h"
#include "tests/pe/pe_test_support.h"

namespace {

bool is_type(const Resource& r, uint16_t type) { return !r.type.named && r.type.id == type; }

// image's bytes with change made to its resources.
Bytes with_resources_changed(const Bytes& bytes, const std::function<void(std::vector<Resource>&)>& change) {
    PeImage image = parse_pe(bytes);
    std::vector<Resource> resources = read_resources(image);
    change(resources);
    return rebuild_with_resources(image, resources);
}

// The version resource of pe_test_version_script: "Vendor Tool", 2.1, 2.1.0.7, no company.
void add_test_version(std::vector<Resource>& resources, const Bytes& res) {
    for (const Resource& r : read_res_file(res))
        if (is_type(r, kRtVersion)) put_resource(resources, r);
}

nlohmann::json component(const nlohmann::json& bill, const std::string& ref) {
    for (const nlohmann::json& c : bill["components"])
        if (c["bom-ref"] == ref) return c;
    ADD_FAILURE() << "no component " << ref;
    return {};
}

TEST(BillOfMaterials, NamesEachPackedFilesVersionResource) {
    ScratchFolder folder;
    Bytes res = read_bytes(PE_VERSION_RES);
    std::filesystem::create_directories(folder.file("x64"));
    std::filesystem::create_directories(folder.file("x86"));
    write_bytes(folder.file("x64/tool.exe"), read_bytes(PE_FIXTURE_EXE64));
    write_bytes(folder.file("x86/tool.exe"), with_resources_changed(read_bytes(PE_FIXTURE_EXE), [&](auto& resources) {
                    add_test_version(resources, res);
                }));
    ProgramResult r =
        run_launcher_pack({"release", "--allow-demo-branding", "--main", "tool.exe", "--x64", folder.file("x64"), "--x86", folder.file("x86"),
                           "--unsigned", "--image", PE_FIXTURE_EXE, "-o", folder.file("T.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes text = read_bytes(folder.file("T.exe.cdx.json"));
    nlohmann::json bill = nlohmann::json::parse(text.begin(), text.end());
    nlohmann::json versioned = component(bill, "x86/tool.exe");
    EXPECT_EQ(versioned["version"], "2.1.0.7");
    EXPECT_FALSE(versioned.contains("publisher"));  // the resource has no company
    EXPECT_NE(std::find(versioned["properties"].begin(), versioned["properties"].end(),
                        nlohmann::json{{"name", "launcher-pack:product"}, {"value", "Vendor Tool"}}),
              versioned["properties"].end())
        << versioned.dump(2);
    EXPECT_FALSE(component(bill, "x64/tool.exe").contains("version"));  // none to read
    ProgramResult valid = run_program(PE_PYTHON3, {PE_BOM_VALIDATOR, folder.file("T.exe.cdx.json")});
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
}

// A release whose version resource and icon are its own (not the launcher's) is still this
// build's launcher: the proof embeds those of the file. Any other resource is the launcher's.
TEST(LauncherProof, TakesTheReleasesOwnVersionResourceAndIcon) {
    ScratchFolder folder;
    Bytes res = read_bytes(PE_VERSION_RES);
    Bytes released = read_bytes(embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86()));
    struct Case {
        const char* what;
        std::function<void(std::vector<Resource>&)> change;
        const char* difference;  // nullptr: the launcher is this build's
    };
    const Case cases[] = {
        {"its own version resource", [&](auto& resources) { add_test_version(resources, res); }, nullptr},
        {"its own icon",
         [](auto& resources) {
             for (Resource& r : resources) {
                 if (!is_type(r, kRtIcon) || r.data.empty()) continue;
                 Bytes pixels(r.data.begin(), r.data.end());
                 pixels.back() ^= 0xFF;
                 r.data = pixels;
             }
         },
         nullptr},
        {"another manifest",
         [](auto& resources) {
             for (Resource& r : resources) {
                 if (!is_type(r, kRtManifest)) continue;
                 Bytes text(r.data.begin(), r.data.end());
                 text[0] ^= 0x20;  // "<?xml" becomes "\x1c?xml"
                 r.data = text;
             }
         },
         "resource RT_MANIFEST 1 language 0x0409, 559 bytes differs"},
    };
    for (const Case& c : cases) {
        std::string path = folder.file("changed.exe");
        write_bytes(path, with_resources_changed(released, c.change));
        ProgramResult r = run_launcher_pack({"inspect", "--unsigned", "--json", path});
        nlohmann::json report = nlohmann::json::parse(r.out);
        EXPECT_EQ(report["launcher"]["this_build"], c.difference == nullptr) << c.what << ": " << r.err;
        if (c.difference) {
            EXPECT_NE(report["launcher"]["difference"].get<std::string>().find(c.difference), std::string::npos)
                << c.what << ": " << report["launcher"];
        }
    }
}

// The linked launcher of an installation replaced after the build (the settings still name the
// one it linked): release refuses to embed into it, and inspect can't prove any release with it.
TEST(LauncherProof, ALinkedLauncherReplacedAfterTheBuildIsRefused) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    std::filesystem::path tool = launcher_pack_executable();
    std::string installed = folder.file("installed");
    std::filesystem::create_directories(installed + "/bin");
    std::filesystem::create_directories(installed + "/share/quorvel-launcher");
    std::filesystem::copy_file(tool, installed + "/bin/launcher-pack");
    nlohmann::json settings;
    std::ifstream(tool.parent_path() / "../share/quorvel-launcher/release-settings.json") >> settings;
    Bytes replaced = read_bytes(PE_FIXTURE_EXE);
    replaced[parse_pe(replaced).sections[0].pointerToRawData + 64] ^= 0x01;
    write_bytes(installed + "/launcher.exe", replaced);
    settings["launcher_image"] = installed + "/launcher.exe";
    std::ofstream(installed + "/share/quorvel-launcher/release-settings.json") << settings.dump(2);

    std::string other = installed + "/bin/launcher-pack";
    ProgramResult inspected = run_program(other, {"inspect", "--unsigned", released});
    EXPECT_EQ(inspected.exitCode, 1);
    EXPECT_NE(inspected.err.find("launcher: can't be proven this build's: " + installed +
                                 "/launcher.exe: is not this build's linked launcher"),
              std::string::npos)
        << inspected.err;
    write_bytes(folder.file("x64.pack"), sample_pack_x64());
    write_bytes(folder.file("x86.pack"), sample_pack_x86());
    ProgramResult embedded = run_program(other, {"embed", "--x64", folder.file("x64.pack"), "--x86",
                                                 folder.file("x86.pack"), "-o", folder.file("E.exe")});
    EXPECT_EQ(embedded.exitCode, 1);
    EXPECT_NE(embedded.err.find(installed + "/launcher.exe: is not this build's linked launcher"), std::string::npos)
        << embedded.err;
    EXPECT_FALSE(file_exists(folder.file("E.exe")));
}

}  // namespace
