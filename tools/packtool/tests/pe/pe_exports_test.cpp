// The readers the import closure rests on, on modules crafted to order: a DLL's exports (by
// name and ordinal, forwarders as the loader splits them), a .NET image's CLR header and a
// manifest's dependencies; and faults of the file, which are errors naming them, never crashes.
#include <gtest/gtest.h>

#include "pe/pe_clr.h"
#include "pe/pe_exports.h"
#include "pe/pe_manifest.h"
#include "tests/pe/crafted_images.h"

namespace {

CraftedModule exporting() {
    CraftedModule m;
    m.dll = true;
    m.ordinalBase = 5;
    m.exports = {{"alpha", ""}, {"", ""}, {"gamma", "core.gamma"}};
    return m;
}

// The file offset of a field of the export directory.
uint64_t export_field(const Bytes& bytes, uint32_t field) {
    PeLayout layout = read_pe_layout(bytes);
    return rva_to_offset(layout.sections, directory(layout, kDirExport).rva, 40, "test") + field;
}

struct ExportReadCase {
    const char* label;
    uint32_t field;  // of the export directory, set to value; 0: as made
    uint32_t value;
    std::string error;  // "": reads alpha, ordinal 6 and gamma's forwarder
};

void PrintTo(const ExportReadCase& c, std::ostream* os) { *os << c.label; }

const ExportReadCase kExportReads[] = {
    {"as_made", 0, 0, ""},
    {"more_functions_than_ordinals", 20, 0x10001, "claims more than 65536 functions"},
    {"address_table_outside_the_sections", 28, 0x90000, "the export address table lies outside"},
    {"name_table_outside_the_sections", 32, 0x90000, "the export name table lies outside"},
    {"ordinal_table_outside_the_sections", 36, 0x90000, "the export ordinal table lies outside"},
};

class ExportReads : public ::testing::TestWithParam<ExportReadCase> {};

TEST_P(ExportReads, ReadByNameAndOrdinalOrNameTheFault) {
    const ExportReadCase& c = GetParam();
    Bytes bytes = crafted_module(exporting());
    if (c.field) put_u32(bytes, export_field(bytes, c.field), c.value);
    try {
        ImageExports exports = read_image_exports(bytes);
        ASSERT_EQ(c.error, "") << "read a damaged image";
        ASSERT_EQ(exports.functions.size(), 3u);
        EXPECT_EQ(exports.functions[exports.byName.at("alpha")].ordinal, 5u);
        EXPECT_EQ(exports.byOrdinal.count(6), 1u);
        EXPECT_EQ(exports.byName.count("beta"), 0u);
        EXPECT_EQ(exports.functions[exports.byName.at("gamma")].forwarder, "core.gamma");
    } catch (const PeError& e) {
        EXPECT_NE(c.error, "") << e.what();
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportReads, ::testing::ValuesIn(kExportReads),
                         [](const ::testing::TestParamInfo<ExportReadCase>& info) {
                             return std::string(info.param.label);
                         });

struct ForwarderCase {
    const char* text;
    bool parses;
    std::string library, name;
    uint32_t ordinal;
};

TEST(Forwarders, SplitAtTheLastDotAsTheLoaderDoes) {
    const ForwarderCase cases[] = {
        {"NTDLL.RtlAllocateHeap", true, "NTDLL.dll", "RtlAllocateHeap", 0},
        {"api-ms-win-core-heap-l1-1-0.HeapAlloc", true, "api-ms-win-core-heap-l1-1-0.dll", "HeapAlloc", 0},
        {"vendor.core.Run", true, "vendor.core", "Run", 0},
        {"core.#12", true, "core.dll", "", 12},
        {"nodot", false, "", "", 0},
        {".fn", false, "", "", 0},
        {"core.", false, "", "", 0},
        {"core.#", false, "", "", 0},
        {"core.#1x", false, "", "", 0},
        {"core.#1234567", false, "", "", 0},
    };
    for (const ForwarderCase& c : cases) {
        std::optional<ForwardTarget> target = parse_forwarder(c.text);
        ASSERT_EQ(target.has_value(), c.parses) << c.text;
        if (!target) continue;
        EXPECT_EQ(target->library, c.library) << c.text;
        EXPECT_EQ(target->name, c.name) << c.text;
        EXPECT_EQ(target->ordinal, c.ordinal) << c.text;
    }
}

TEST(ClrHeader, GivesTheFlagsAndTheRuntimeVersionOrNamesTheFault) {
    CraftedModule m;
    m.machine = kMachineI386;
    m.dotNet = true;
    m.clrFlags = 0x20003;
    m.clrVersion = "v2.0.50727";
    Bytes bytes = crafted_module(m);
    std::optional<ClrHeader> clr = read_clr_header(bytes);
    ASSERT_TRUE(clr);
    EXPECT_EQ(clr->flags, 0x20003u);
    EXPECT_EQ(clr->runtimeVersion, "v2.0.50727");

    EXPECT_FALSE(read_clr_header(crafted_module(CraftedModule{})));
    PeLayout layout = read_pe_layout(bytes);
    uint64_t header = rva_to_offset(layout.sections, directory(layout, 14).rva, 72, "test");
    uint64_t root = rva_to_offset(layout.sections, get_u32(bytes, header + 8, "test"), 16, "test");
    put_u32(bytes, root, 0);
    EXPECT_THROW(read_clr_header(bytes), PeError);
}

TEST(ManifestDependencies, ReadUtf16AndOnlyTheAssemblyNamespace) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
        "xmlns:o=\"urn:other\"><dependency><dependentAssembly><assemblyIdentity name=\"Vendor.Runtime\" "
        "version=\"1.2.3.4\"/></dependentAssembly></dependency><o:dependency><dependentAssembly><assemblyIdentity "
        "name=\"Ignored\"/></dependentAssembly></o:dependency></assembly>";
    Bytes utf16 = {0xFF, 0xFE};
    for (char c : text) utf16.insert(utf16.end(), {uint8_t(c), 0});
    ManifestDependencies found = manifest_dependencies(utf16.data(), utf16.size());
    EXPECT_EQ(found.error, "");
    ASSERT_EQ(found.assemblies.size(), 1u);
    EXPECT_EQ(found.assemblies[0].name, "Vendor.Runtime");
    EXPECT_EQ(found.assemblies[0].version, "1.2.3.4");
}

}  // namespace
