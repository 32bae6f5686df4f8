#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "pack/compressors.h"
#include "commands/inspect_command.h"
#include "inspect/signatures.h"
#include "launcher/pack_reader.h"
#include "commands/command_line.h"
#include "common/byte_order.h"
#include "pack/pack_layout.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_runs.h"

namespace {

std::vector<uint8_t> zlib_stream(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> stream;
    EXPECT_TRUE(compress_stream(data, Compressor::Zlib, 6, &stream));
    return stream;
}

// main "tool.exe"; entry 0 "helper.dll" at offset 22, entry 1 "tool.exe" after it.
std::vector<PackedEntry> good_entries() {
    return {{u"helper.dll", zlib_stream(text_bytes("helper contents"))}, {u"tool.exe", zlib_stream(x64_program(5000))}};
}

const uint32_t kFirstEntry = 2 * 8 + 2 + 4;

uint32_t second_entry(const std::vector<PackedEntry>& entries) {
    return kFirstEntry + 524 + static_cast<uint32_t>(entries[0].stream.size());
}

void put_u32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) { store_le32(&(*bytes)[offset], value); }

std::vector<uint8_t> good_pack() { return serialize_pack(u"tool.exe", good_entries()); }

std::vector<uint8_t> pack_with(std::function<void(std::vector<PackedEntry>*)> change,
                               const std::u16string& mainName = u"tool.exe") {
    std::vector<PackedEntry> entries = good_entries();
    change(&entries);
    return serialize_pack(mainName, entries);
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

struct BrokenPack {
    const char* label;
    std::function<std::vector<uint8_t>()> build;
    bool readerRefuses;                // a fault in the structure, which pack_check itself refuses
    std::vector<std::string> message;  // what stderr must hold
};

void PrintTo(const BrokenPack& c, std::ostream* os) { *os << c.label; }

const BrokenPack kBrokenPacks[] = {
    {"empty_file", [] { return std::vector<uint8_t>(); }, true, {"main executable name has no NUL"}},
    {"cut_inside_main_name", [] { return cut(good_pack(), 7); }, true, {"main executable name has no NUL"}},
    {"cut_inside_entry_count", [] { return cut(good_pack(), 20); }, true, {"inside the entry count at offset 18"}},
    {"main_name_with_folder",
     [] { return pack_with([](std::vector<PackedEntry>*) {}, u"bin\\tool.exe"); },
     true,
     {"main executable name \"bin\\\\tool.exe\" holds \\, / or :"}},  // the backslash shown escaped
    {"count_larger_than_entries",
     [] {
         std::vector<uint8_t> p = good_pack();
         put_u32(&p, 18, 3);
         return p;
     },
     true,
     {"entry 2 at offset", "entry count says 3 entries but 2 are present"}},
    {"cut_inside_entry_header",
     [] { return cut(good_pack(), second_entry(good_entries()) + 100); },
     true,
     {"entry 1 at offset", "inside the entry's header (100 of 524 bytes present)"}},
    {"name_field_without_nul",
     [] {
         std::vector<uint8_t> p = good_pack();
         for (uint32_t i = 0; i < 520; i += 2) p[second_entry(good_entries()) + 4 + i] = 'a';
         return p;
     },
     true,
     {"entry 1 at offset", "name field holds no NUL"}},
    {"entry_name_with_folder",
     [] { return pack_with([](std::vector<PackedEntry>* e) { (*e)[0].name = u"../helper.dll"; }); },
     true,
     {"entry 0 at offset 22 (\"../helper.dll\")", "holds \\, / or :"}},
    {"size_past_the_end",
     [] {
         std::vector<PackedEntry> entries = good_entries();
         std::vector<uint8_t> p = good_pack();
         put_u32(&p, second_entry(entries), static_cast<uint32_t>(entries[1].stream.size()) + 1);
         return p;
     },
     true,
     {"entry 1 at offset", "(\"tool.exe\")", "runs past the end of the file"}},
    {"trailing_bytes",
     [] {
         std::vector<uint8_t> p = good_pack();
         p.insert(p.end(), {1, 2, 3});
         return p;
     },
     true,
     {"3 bytes follow the end of the last entry"}},
    {"damaged_adler32",
     [] { return pack_with([](std::vector<PackedEntry>* e) { (*e)[0].stream.back() ^= 1; }); },
     false,
     {"entry 0 at offset 22 (\"helper.dll\")", "Z_DATA_ERROR"}},
    {"compressed_size_zero",
     [] { return pack_with([](std::vector<PackedEntry>* e) { (*e)[0].stream.clear(); }); },
     false,
     {"entry 0 at offset 22 (\"helper.dll\")", "Z_DATA_ERROR"}},
    {"inflates_past_16_MiB",
     [] {
         return pack_with(
             [](std::vector<PackedEntry>* e) { (*e)[0].stream = zlib_stream(std::vector<uint8_t>(16777217, 0)); });
     },
     false,
     {"entry 0 at offset 22 (\"helper.dll\")", "Z_BUF_ERROR", "more than 16777216 bytes"}},
    {"main_not_among_entries",
     [] { return pack_with([](std::vector<PackedEntry>*) {}, u"other.exe"); },
     true,
     {"main executable \"other.exe\" is not among the entries"}},
    {"no_entries",
     [] { return pack_with([](std::vector<PackedEntry>* e) { e->clear(); }); },
     true,
     {"main executable \"tool.exe\" is not among the entries"}},
    {"two_entries_with_one_name",
     [] { return pack_with([](std::vector<PackedEntry>* e) { (*e)[0].name = u"TOOL.exe"; }); },
     false,
     {"entry 1 at offset", "has the name of entry 0"}},
};

class InspectBrokenPack : public ::testing::TestWithParam<BrokenPack> {};

TEST_P(InspectBrokenPack, FailsAndSaysWhere) {
    const BrokenPack& broken = GetParam();
    std::vector<uint8_t> bytes = broken.build();
    PackHeader header;
    static const uint8_t nothing = 0;
    EXPECT_EQ(pack_check(bytes.empty() ? &nothing : bytes.data(), static_cast<uint32_t>(bytes.size()), &header),
              !broken.readerRefuses);

    ScratchFolder folder;
    std::string path = folder.write("broken.pack", bytes);
    std::ostringstream out, err;
    EXPECT_EQ(run_reporting(err, [&] { return inspect_command({path}, out, err); }), 1);
    EXPECT_NE(err.str().find("launcher-pack: " + path + ": "), std::string::npos) << err.str();
    for (const std::string& part : broken.message)
        EXPECT_NE(err.str().find(part), std::string::npos) << "missing \"" << part << "\" in: " << err.str();
}

INSTANTIATE_TEST_SUITE_P(Cases, InspectBrokenPack, ::testing::ValuesIn(kBrokenPacks),
                         [](const ::testing::TestParamInfo<BrokenPack>& info) {
                             return std::string(info.param.label);
                         });

// Oddities that the launcher reads without trouble, so inspect must accept them too.
struct AcceptedPack {
    const char* label;
    std::function<std::vector<uint8_t>()> build;
    std::string listed;  // a line fragment the listing must hold
};

void PrintTo(const AcceptedPack& c, std::ostream* os) { *os << c.label; }

const AcceptedPack kAcceptedPacks[] = {
    {"bytes_after_the_name_nul",
     [] {
         std::vector<uint8_t> p = good_pack();
         uint32_t field = second_entry(good_entries()) + 4;
         for (uint32_t i = 18; i < 520; ++i) p[field + i] = 'x';  // after "tool.exe" and NUL
         return p;
     },
     "  tool.exe; program for x64 (AMD64); "},
    {"stream_shorter_than_its_size",
     [] {
         return pack_with([](std::vector<PackedEntry>* e) { (*e)[0].stream.insert((*e)[0].stream.end(), 5, 0xAA); });
     },
     "15  helper.dll; not a Windows image; "},
    {"inflates_to_exactly_16_MiB",
     [] {
         return pack_with(
             [](std::vector<PackedEntry>* e) { (*e)[0].stream = zlib_stream(std::vector<uint8_t>(16777216, 0)); });
     },
     "16777216  helper.dll; "},
    {"empty_file_entry",
     [] { return pack_with([](std::vector<PackedEntry>* e) { (*e)[0].stream = zlib_stream({}); }); },
     "0  helper.dll; not a Windows image; e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"},
};

class InspectAcceptedPack : public ::testing::TestWithParam<AcceptedPack> {};

TEST_P(InspectAcceptedPack, ListsItCleanly) {
    ScratchFolder folder;
    std::string path = folder.write("odd.pack", GetParam().build());
    std::ostringstream out, err;
    EXPECT_EQ(inspect_command({path}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find(GetParam().listed), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Cases, InspectAcceptedPack, ::testing::ValuesIn(kAcceptedPacks),
                         [](const ::testing::TestParamInfo<AcceptedPack>& info) {
                             return std::string(info.param.label);
                         });

TEST(Inspect, ListsOffsetsAndSizes) {
    std::vector<PackedEntry> entries = good_entries();
    ScratchFolder folder;
    std::string path = folder.write("tool.pack", good_pack());
    std::ostringstream out, err;
    ASSERT_EQ(inspect_command({path}, out, err), 0) << err.str();
    std::ostringstream expected;
    expected << "      1" << std::setw(12) << second_entry(entries) << std::setw(12) << entries[1].stream.size()
             << std::setw(12) << 5000 << "  tool.exe; program for x64 (AMD64); ";
    EXPECT_NE(out.str().find("main executable: tool.exe\nentries: 2\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("      0          22"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(expected.str()), std::string::npos) << out.str();
}

TEST(Inspect, MissingFileIsNamed) {
    std::ostringstream out, err;
    EXPECT_EQ(run_reporting(err, [&] { return inspect_command({"/nonexistent/tool.pack"}, out, err); }), 1);
    EXPECT_NE(err.str().find("/nonexistent/tool.pack"), std::string::npos);
}

}  // namespace

namespace {

// The fields docs/inspect-json.md documents: the first cell of every table row, as `name`.
std::set<std::string> documented_fields() {
    std::ifstream doc(LAUNCHER_INSPECT_JSON_DOC);
    std::set<std::string> fields;
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        fields.insert(line.substr(3, line.find('`', 3) - 3));
    }
    return fields;
}

void collect_keys(const nlohmann::json& value, std::set<std::string>* keys) {
    if (value.is_object()) {
        for (auto item = value.begin(); item != value.end(); ++item) {
            keys->insert(item.key());
            collect_keys(item.value(), keys);
        }
    } else if (value.is_array()) {
        for (const nlohmann::json& element : value) collect_keys(element, keys);
    }
}

TEST(InspectJson, HoldsTheDocumentedFields) {
    std::vector<PackedEntry> entries = good_entries();
    entries[0].name = u"d\u00E9chiffreur.dll";
    ScratchFolder folder;
    std::string path = folder.write("tool.pack", serialize_pack(u"tool.exe", entries));
    std::ostringstream out, err;
    ASSERT_EQ(inspect_command({"--json", path}, out, err), 0) << err.str();
    nlohmann::json report = nlohmann::json::parse(out.str());  // throws on invalid UTF-8
    EXPECT_EQ(report["kind"], "pack");
    EXPECT_EQ(report["passed"], true);
    EXPECT_EQ(report["packs"][0]["arch"], "x64");
    EXPECT_EQ(report["packs"][0]["entries"][0]["name"],
              "d\xC3\xA9"
              "chiffreur.dll");
    EXPECT_EQ(report["packs"][0]["entries"][1]["processor"], "x64 (AMD64)");
    std::set<std::string> keys;
    collect_keys(report, &keys);
    std::set<std::string> documented = documented_fields();
    for (const std::string& key : keys) EXPECT_EQ(documented.count(key), 1u) << key << " is not documented";
    for (const char* key : {"format",
                            "file",
                            "kind",
                            "size",
                            "passed",
                            "problems",
                            "facts",
                            "resources",
                            "packs",
                            "signatures",
                            "resource",
                            "arch",
                            "valid",
                            "main_executable",
                            "entries",
                            "index",
                            "name",
                            "offset",
                            "compressed_size",
                            "sha256",
                            "pe",
                            "processor",
                            "library"})
        EXPECT_EQ(keys.count(key), 1u) << key << " is documented but missing";
}

struct JsonOutcome {
    const char* label;
    std::vector<std::string> args;  // % is the scratch folder
    int exitCode;
    std::string message;  // the one problem's, as standard error shows it
};

// --json promises one object on standard output whatever happens, for a CI's jq to read.
TEST(InspectJson, IsOneObjectForEveryOutcome) {
    const std::vector<JsonOutcome> cases = {
        {"a missing file", {"--json", "%/missing.exe"}, 1, "can't be opened: No such file or directory"},
        {"a folder", {"--json", "%"}, 1, "is a folder, not a regular file"},
        {"an unknown option", {"--json", "--bogus", "x"}, 2, "inspect: unknown option '--bogus'"},
        {"two files", {"a", "--json", "b"}, 2, "inspect: inspect takes exactly one FILE"},
        {"a release file that isn't JSON", {"--json", "--config", "%/bad.json"}, 1, "not a JSON release file"},
        {"a pack that fails", {"--json", "%/broken.pack"}, 1, "not a valid pack"},
        // Named as the roots, not as a signature that osslsigncode can't find.
        {"roots that can't be read",
         {"--json", "--ca", "%/missing-roots.pem", "%/broken.pack"},
         1,
         "can't be read (No such file or directory), and the signatures' chains are verified against the roots"},
    };
    for (const JsonOutcome& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder;
        folder.write("bad.json", text_bytes("{\"output\": "));
        folder.write("broken.pack", text_bytes("not a pack"));
        std::vector<std::string> args = {"inspect"};
        for (std::string arg : c.args) args.push_back(arg[0] == '%' ? folder.path() + arg.substr(1) : arg);
        ProgramResult run = run_launcher_pack(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        nlohmann::json report;
        ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;  // one value, nothing after it
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["format"], 1);
        EXPECT_EQ(report["passed"], false);
        ASSERT_FALSE(report["problems"].empty());
        std::string message = report["problems"][0]["message"];
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << "as standard error says it: " << run.err;
        for (const char* field :
             {"file", "kind", "size", "warnings", "facts", "resources", "packs", "signatures", "branding"})
            EXPECT_TRUE(report.contains(field)) << field;
    }
}

}  // namespace
