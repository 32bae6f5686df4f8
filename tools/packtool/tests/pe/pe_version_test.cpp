// The version resource: the reader against one that llvm-rc compiled from the build's own
// template (res/version_info.rc.in) and against damaged copies of it, the check of a release's
// version resource against the build's settings, and inspect's listing of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "pe/pe_rebuild.h"
#include "pe/pe_version.h"
#include "pe/res_file.h"
#include "release/release_settings.h"
#include "release/version_check.h"
#include "tests/pe/pe_test_support.h"

namespace {

// The RT_VERSION resource of the test's .res (pe_tests.cmake: pe_test_version_script).
Resource built_version_resource() {
    for (const Resource& r : read_res_file(read_bytes(PE_VERSION_RES)))
        if (!r.type.named && r.type.id == kRtVersion) return r;
    ADD_FAILURE() << PE_VERSION_RES << " holds no RT_VERSION resource";
    return {};
}

Bytes built_version_block() {
    Resource r = built_version_resource();
    return Bytes(r.data.begin(), r.data.end());
}

VersionResource read_block(const Bytes& bytes) { return read_version_block(bytes.data(), bytes.size()); }

TEST(VersionResource, ReadsTheFixedPartAndTheTextsAsTheBuildWritesThem) {
    VersionResource v = read_block(built_version_block());
    ASSERT_TRUE(v.productVersion && v.fileVersion);
    EXPECT_EQ(version_number_text(*v.productVersion), "2.1.0.0");
    EXPECT_EQ(version_number_text(*v.fileVersion), "2.1.0.7");
    EXPECT_EQ(v.stringTable, u"080904B0");
    using Texts = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(v.texts, (Texts{{u"FileDescription", u"Vendor Tool setup"},
                              {u"FileVersion", u"2.1.0.7"},
                              {u"LegalCopyright", u"\u00A9 2027 Vendor Ltd"},
                              {u"ProductName", u"Vendor Tool"},
                              {u"ProductVersion", u"2.1"}}));
    EXPECT_EQ(v.text(u"CompanyName"), nullptr);  // not given: left out
}

TEST(VersionResource, IsNoneAmongResourcesWithoutOne) {
    PeImage image = parse_pe(read_bytes(PE_FIXTURE_EXE));
    std::vector<Resource> resources = read_resources(image);
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) { return !r.type.named && r.type.id == kRtVersion; }),
                    resources.end());
    EXPECT_FALSE(find_version_resource(resources));
    resources.push_back(built_version_resource());
    EXPECT_TRUE(find_version_resource(resources));
}

// Offsets into the built block: its root's header and key (VS_VERSION_INFO, 15 units and a
// NUL, then padding to 40), the fixed part from 40, the StringFileInfo block at 92.
struct Damage {
    const char* what;
    void (*apply)(Bytes& bytes);
    const char* message;  // part of the PeError's message
};

const Damage kDamages[] = {
    {"cut inside the root's header", [](Bytes& b) { b.resize(4); }, "cut short"},
    {"cut short of the root's length", [](Bytes& b) { b.resize(b.size() - 2); }, "runs past the end"},
    {"a root length under its header", [](Bytes& b) { put_u16(b, 0, 5); }, "shorter than its header"},
    {"another key", [](Bytes& b) { put_u16(b, 6, 'X'); }, "does not start with VS_VERSION_INFO"},
    {"a key without its NUL", [](Bytes& b) { put_u16(b, 0, 36); }, "key of the version resource runs past"},
    {"a fixed part without its signature", [](Bytes& b) { put_u32(b, 40, 0); }, "0xFEEF04BD"},
    {"a fixed part longer than the root", [](Bytes& b) { put_u16(b, 2, 0xFFFF); }, "value of the version resource"},
    {"a child longer than its parent", [](Bytes& b) { put_u16(b, 92, 0xFFF0); }, "runs past the end"},
};

TEST(VersionResource, RefusesADamagedBlockWithTheReason) {
    for (const Damage& d : kDamages) {
        Bytes bytes = built_version_block();
        d.apply(bytes);
        try {
            read_block(bytes);
            ADD_FAILURE() << d.what << ": read without a complaint";
        } catch (const PeError& e) {
            EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << d.what << ": " << e.what();
        }
    }
}

TEST(VersionResource, EveryCutOfTheBlockIsRefused) {
    Bytes whole = built_version_block();
    for (size_t size = 0; size < whole.size(); ++size) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
        EXPECT_THROW(read_block(cut), PeError) << size;
    }
}

// The settings of pe_test_version_script, as release-settings.json gives them.
VersionExpectations vendor_settings() {
    return load_version_expectations(nlohmann::json::parse(R"({
        "product_name": "Vendor Tool", "product_version": "2.1", "product_version_number": "2.1.0.0",
        "file_version": "2.1.0.7", "file_version_number": "2.1.0.7", "company": "",
        "file_description": "Vendor Tool setup", "copyright": "\u00a9 2027 Vendor Ltd"})"));
}

struct VersionCase {
    const char* what;
    VersionExpectations expected;
    bool withResource;
    void (*damage)(Bytes& block);  // nullptr: the block as built
    std::vector<std::string> failed;
};

TEST(VersionCheck, ComparesTheImagesResourceWithTheBuildsSettings) {
    VersionExpectations otherCompany = vendor_settings();
    otherCompany.texts["company"] = "Vendor Ltd";
    VersionExpectations otherFileVersion = vendor_settings();
    otherFileVersion.texts["file_version"] = "2.2";
    otherFileVersion.numbers["file_version"] = "2.2.0.0";
    const VersionCase cases[] = {
        {"none linked, none found", {}, false, nullptr, {}},
        {"none linked, one found", {}, true, nullptr, {"version resource: expected none, found present"}},
        {"linked, none found", vendor_settings(), false, nullptr, {"version resource: expected present, found none"}},
        {"linked and found alike", vendor_settings(), true, nullptr, {}},
        {"a text the image lacks", otherCompany, true, nullptr, {"company: expected \"Vendor Ltd\", found none"}},
        {"another file version",
         otherFileVersion,
         true,
         nullptr,
         {"file version: expected \"2.2\" (2.2.0.0), found \"2.1.0.7\" (2.1.0.7)"}},
        {"an unreadable one",
         vendor_settings(),
         true,
         [](Bytes& b) { put_u32(b, 40, 0); },
         {"version resource: expected present, found unreadable: the version resource's fixed part "
          "(VS_FIXEDFILEINFO) lacks its signature 0xFEEF04BD"}},
    };
    for (const VersionCase& c : cases) {
        std::vector<Resource> resources;
        if (c.withResource) {
            Resource r = built_version_resource();
            Bytes block(r.data.begin(), r.data.end());
            if (c.damage) c.damage(block);
            r.data = block;
            resources.push_back(r);
        }
        EXPECT_EQ(failed_facts(check_version_resource(resources, c.expected)), c.failed) << c.what;
    }
}

TEST(VersionCheck, ListsEachTextOfAMatchingResource) {
    std::vector<Resource> resources{built_version_resource()};
    std::vector<std::string> shown;
    for (const Fact& f : check_version_resource(resources, vendor_settings())) shown.push_back(f.fact + ": " + f.found);
    EXPECT_EQ(shown, (std::vector<std::string>{"product name: \"Vendor Tool\"", "product version: \"2.1\" (2.1.0.0)",
                                               "file version: \"2.1.0.7\" (2.1.0.7)", "company: none",
                                               "file description: \"Vendor Tool setup\"",
                                               "copyright: \"\u00A9 2027 Vendor Ltd\"",
                                               "original file name: none", "internal name: none"}));
}

// A release given a version resource after the build: inspect shows its texts and numbers, and
// fails it when the build links none.
TEST(InspectImage, ShowsTheVersionResourceFoundAndChecksItAgainstTheBuild) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    PeImage image = parse_pe(read_bytes(released));
    std::vector<Resource> resources = read_resources(image);
    put_resource(resources, built_version_resource());
    write_bytes(folder.file("versioned.exe"), rebuild_with_resources(image, resources));

    ProgramResult r = run_launcher_pack({"inspect", "--unsigned", "--json", folder.file("versioned.exe")});
    nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["branding"]["version"], nlohmann::json::parse(R"({
        "product_name": "Vendor Tool", "product_version": "2.1", "product_version_number": "2.1.0.0",
        "file_version": "2.1.0.7", "file_version_number": "2.1.0.7", "company": null,
        "file_description": "Vendor Tool setup", "copyright": "\u00a9 2027 Vendor Ltd",
        "original_file_name": null, "internal_name": null})"));
    if (!release_settings().versionResource.linked()) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("version resource: expected none, found present"), std::string::npos) << r.err;
    }
}

}  // namespace
