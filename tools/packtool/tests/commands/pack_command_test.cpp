#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "commands/inspect_command.h"
#include "launcher/pack_reader.h"
#include "commands/pack_command.h"
#include "tests/support/test_files.h"
#include "common/utf_text.h"

namespace {

struct UnpackedFile {
    std::u16string name;
    std::vector<uint8_t> data;
};

// Reads a pack the way the launcher does: the reader's walk, then uncompress into 16 MiB.
std::vector<UnpackedFile> unpack(const std::vector<uint8_t>& pack, std::u16string* mainName) {
    PackHeader header;
    EXPECT_TRUE(pack_check(pack.data(), static_cast<uint32_t>(pack.size()), &header));
    *mainName = read_utf16le(header.mainNameBytes, header.mainNameUnits);
    std::vector<UnpackedFile> files;
    std::vector<uint8_t> buffer(kMaxFileBytes);
    uint32_t offset = header.firstEntryOffset;
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        PackEntry entry = pack_entry_at(pack.data(), offset);
        char16_t name[kNameFieldUnits];
        copy_name(name, entry.nameField, kNameFieldUnits);
        uLongf length = buffer.size();
        EXPECT_EQ(uncompress(buffer.data(), &length, entry.stream, entry.compressedSize), Z_OK);
        files.push_back({name, std::vector<uint8_t>(buffer.begin(), buffer.begin() + length)});
        offset += kEntryHeaderBytes + entry.compressedSize;
    }
    return files;
}

// make_pack as the tool runs it: a refusal reported on err as exit 1.
int pack_outcome(const PackRequest& request, std::ostream& out, std::ostream& err) {
    return run_reporting(err, [&] { return make_pack(request, out, err); });
}

std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    EXPECT_TRUE(utf8_to_utf16(utf8, &out));
    return out;
}

const std::string kLongestName = std::string(251, 'n') + ".dll";  // 255 units

struct SourceFile {
    std::string fileName;   // on disk
    std::string entryName;  // in the pack
    std::vector<uint8_t> data;
};

std::vector<SourceFile> sample_tool() {
    std::vector<uint8_t> mixed = x64_program(200000);
    std::vector<uint8_t> noise = noise_bytes(50000, 1);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    return {
        {"tool.exe", "tool.exe", mixed},
        {"d\xC3\xA9"
         "chiffreur-\xE8\xA7\xA3\xE5\xAF\x86.dll",
         "d\xC3\xA9"
         "chiffreur-\xE8\xA7\xA3\xE5\xAF\x86.dll",
         noise_bytes(70000, 2)},
        {"\xF0\x9F\x94\x91.dll", "\xF0\x9F\x94\x91.dll", repetitive_bytes(1000)},
        // Linux file names stop at 255 bytes, so the longest entry name can't come from disk.
        {"long-source.dll", kLongestName, text_bytes("longest name")},
        {"empty.dat", "empty.dat", {}},
    };
}

PackRequest request_for(const ScratchFolder& folder, const std::vector<SourceFile>& files, const std::string& output) {
    PackRequest request;
    request.mainName = "tool.exe";
    request.outputPath = folder.file(output);
    for (const SourceFile& file : files)
        request.sources.push_back({folder.write(file.fileName, file.data), file.entryName});
    return request;
}

struct CompressorChoice {
    const char* label;
    Compressor compressor;
    int level;
};

void PrintTo(const CompressorChoice& c, std::ostream* os) { *os << c.label; }

class PackRoundTrip : public ::testing::TestWithParam<CompressorChoice> {};

TEST_P(PackRoundTrip, UnpacksToTheSameFilesAndInspectsClean) {
    ScratchFolder folder;
    std::vector<SourceFile> files = sample_tool();
    PackRequest request = request_for(folder, files, "tool.pack");
    request.compressor = GetParam().compressor;
    request.level = GetParam().level;
    std::ostringstream out, err;
    ASSERT_EQ(pack_outcome(request, out, err), 0) << err.str();

    std::u16string mainName;
    std::vector<UnpackedFile> unpacked = unpack(read_bytes(request.outputPath), &mainName);
    EXPECT_EQ(mainName, u"tool.exe");
    ASSERT_EQ(unpacked.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(unpacked[i].name, utf16(files[i].entryName)) << i;
        EXPECT_EQ(unpacked[i].data, files[i].data) << files[i].fileName;
    }

    std::ostringstream listing, problems;
    EXPECT_EQ(inspect_command({request.outputPath}, listing, problems), 0) << problems.str();
    EXPECT_EQ(problems.str(), "");
    for (const SourceFile& file : files) EXPECT_NE(listing.str().find(file.entryName), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Compressors, PackRoundTrip,
                         ::testing::Values(CompressorChoice{"best", Compressor::Best, kDefaultLevel},
                                           CompressorChoice{"zlib_stored", Compressor::Zlib, 0},
                                           CompressorChoice{"zlib_9", Compressor::Zlib, 9},
                                           CompressorChoice{"libdeflate_stored", Compressor::Libdeflate, 0},
                                           CompressorChoice{"libdeflate_12", Compressor::Libdeflate, 12}),
                         [](const ::testing::TestParamInfo<CompressorChoice>& info) {
                             return std::string(info.param.label);
                         });

TEST(Pack, SameInputsGiveTheSameBytes) {
    ScratchFolder folder;
    std::vector<SourceFile> files = sample_tool();
    PackRequest first = request_for(folder, files, "first.pack");
    PackRequest second = first;
    second.outputPath = folder.file("second.pack");
    std::ostringstream out, err;
    ASSERT_EQ(pack_outcome(first, out, err), 0) << err.str();
    ASSERT_EQ(pack_outcome(second, out, err), 0) << err.str();
    EXPECT_EQ(read_bytes(first.outputPath), read_bytes(second.outputPath));
}

TEST(Pack, OneThreadAndManyGiveTheSameBytes) {
    ScratchFolder folder;
    std::vector<SourceFile> files = sample_tool();
    for (int i = 0; i < 12; ++i)
        files.push_back({"part" + std::to_string(i) + ".dat", "part" + std::to_string(i) + ".dat",
                         noise_bytes(20000 + 3000 * i, 10 + i)});
    PackRequest one = request_for(folder, files, "one.pack");
    one.jobs = 1;
    PackRequest many = one;
    many.outputPath = folder.file("many.pack");
    many.jobs = 5;
    std::ostringstream out, err;
    ASSERT_EQ(pack_outcome(one, out, err), 0) << err.str();
    ASSERT_EQ(pack_outcome(many, out, err), 0) << err.str();
    EXPECT_EQ(read_bytes(one.outputPath), read_bytes(many.outputPath));
}

TEST(Pack, BestKeepsTheSmallerStreamForEachFile) {
    ScratchFolder folder;
    std::vector<SourceFile> files = sample_tool();
    PackRequest request = request_for(folder, files, "tool.pack");
    request.compressor = Compressor::Best;
    std::ostringstream out, err;
    ASSERT_EQ(pack_outcome(request, out, err), 0) << err.str();
    std::vector<uint8_t> pack = read_bytes(request.outputPath);
    PackHeader header;
    ASSERT_TRUE(pack_check(pack.data(), static_cast<uint32_t>(pack.size()), &header));
    uint32_t offset = header.firstEntryOffset;
    for (const SourceFile& file : files) {
        std::vector<uint8_t> zlibStream, libdeflateStream;
        ASSERT_TRUE(compress_stream(file.data, Compressor::Zlib, 9, &zlibStream));
        ASSERT_TRUE(compress_stream(file.data, Compressor::Libdeflate, 12, &libdeflateStream));
        PackEntry entry = pack_entry_at(pack.data(), offset);
        EXPECT_EQ(entry.compressedSize, std::min(zlibStream.size(), libdeflateStream.size())) << file.fileName;
        offset += kEntryHeaderBytes + entry.compressedSize;
    }
}

TEST(Pack, FileOfExactlySixteenMebibytesIsTaken) {
    ScratchFolder folder;
    std::vector<SourceFile> files = {{"tool.exe", "tool.exe", x64_program(kMaxFileBytes)}};
    PackRequest request = request_for(folder, files, "tool.pack");
    request.compressor = Compressor::Zlib;
    request.level = 1;
    std::ostringstream out, err;
    ASSERT_EQ(pack_outcome(request, out, err), 0) << err.str();
    std::ostringstream listing, problems;
    EXPECT_EQ(inspect_command({request.outputPath}, listing, problems), 0) << problems.str();
    EXPECT_NE(listing.str().find(" 16777216  tool.exe;"), std::string::npos) << listing.str();
}

// Each refusal leaves an earlier pack at the output path as it was.
struct Refusal {
    const char* label;
    std::function<void(const ScratchFolder&, PackRequest*)> arrange;
    std::function<std::string(const ScratchFolder&)> named;  // what the message must name
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.label; }

std::string write_small(const ScratchFolder& folder, const std::string& name) {
    return folder.write(name, text_bytes("contents of " + name));
}

PackSource from_disk(const std::string& path) { return {path, path.substr(path.rfind('/') + 1)}; }

const Refusal kRefusals[] = {
    {"missing_file",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(f.file("missing.dll"))); },
     [](const ScratchFolder& f) { return f.file("missing.dll"); }},
    {"folder_instead_of_file",
     [](const ScratchFolder& f, PackRequest* r) {
         std::filesystem::create_directory(f.file("plugins.dll"));
         r->sources.push_back(from_disk(f.file("plugins.dll")));
     },
     [](const ScratchFolder& f) { return f.file("plugins.dll"); }},
    {"file_one_byte_over_16_MiB",
     [](const ScratchFolder& f, PackRequest* r) {
         r->sources.push_back(from_disk(f.write("huge.dll", repetitive_bytes(kMaxFileBytes + 1))));
     },
     [](const ScratchFolder& f) { return f.file("huge.dll"); }},
    {"path_ending_in_slash",
     [](const ScratchFolder& f, PackRequest* r) {
         r->sources.push_back({f.path() + "/", ""});
     },
     [](const ScratchFolder& f) { return f.path() + "/"; }},
    {"name_dot",
     [](const ScratchFolder& f, PackRequest* r) {
         r->sources.push_back({f.path() + "/.", "."});
     },
     [](const ScratchFolder& f) { return f.path() + "/."; }},
    {"name_dot_dot",
     [](const ScratchFolder& f, PackRequest* r) {
         r->sources.push_back({f.path() + "/..", ".."});
     },
     [](const ScratchFolder& f) { return f.path() + "/.."; }},
    {"name_with_backslash",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(write_small(f, "x64\\a.dll"))); },
     [](const ScratchFolder& f) { return f.file("x64\\a.dll"); }},
    {"name_with_colon",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(write_small(f, "c:a.dll"))); },
     [](const ScratchFolder& f) { return f.file("c:a.dll"); }},
    {"name_with_wildcard",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(write_small(f, "what?.dll"))); },
     [](const ScratchFolder& f) { return f.file("what?.dll"); }},
    {"name_ending_in_dot",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(write_small(f, "core.dll."))); },
     [](const ScratchFolder& f) { return f.file("core.dll."); }},
    {"name_ending_in_blank",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(write_small(f, "core.dll "))); },
     [](const ScratchFolder& f) { return f.file("core.dll "); }},
    {"device_name_with_extension",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(write_small(f, "nul.dll"))); },
     [](const ScratchFolder& f) { return f.file("nul.dll"); }},
    {"numbered_device_name",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(write_small(f, "Com7"))); },
     [](const ScratchFolder& f) { return f.file("Com7"); }},
    {"name_of_260_units",
     [](const ScratchFolder& f, PackRequest* r) {
         r->sources.push_back({write_small(f, "long.dll"), std::string(256, 'n') + ".dll"});
     },
     [](const ScratchFolder& f) { return f.file("long.dll"); }},
    {"name_not_utf8",
     [](const ScratchFolder& f, PackRequest* r) { r->sources.push_back(from_disk(write_small(f, "d\xE9.dll"))); },
     // Messages show what isn't UTF-8 as an escape, never as the raw byte.
     [](const ScratchFolder& f) { return f.file("d\\xE9.dll"); }},
    {"same_name_in_two_folders",
     [](const ScratchFolder& f, PackRequest* r) {
         std::filesystem::create_directory(f.file("x64"));
         r->sources.push_back(from_disk(f.write("x64/tool.exe", x64_program())));
     },
     [](const ScratchFolder& f) { return f.file("x64/tool.exe"); }},
    {"names_differing_only_in_case",
     [](const ScratchFolder& f, PackRequest* r) {
         r->sources.push_back(from_disk(f.write("TOOL.EXE", x64_program())));
     },
     [](const ScratchFolder& f) { return f.file("TOOL.EXE"); }},
    {"main_not_among_files", [](const ScratchFolder&, PackRequest* r) { r->mainName = "missing.exe"; },
     [](const ScratchFolder&) { return std::string("missing.exe"); }},
    {"no_files", [](const ScratchFolder&, PackRequest* r) { r->sources.clear(); },
     [](const ScratchFolder& f) { return f.file("out.pack"); }},
    {"output_folder_missing",
     [](const ScratchFolder& f, PackRequest* r) { r->outputPath = f.file("no-such-folder/out.pack"); },
     [](const ScratchFolder& f) { return f.file("no-such-folder/out.pack"); }},
};

class PackRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PackRefusal, NamesTheFileAndKeepsTheOldOutput) {
    ScratchFolder folder;
    const std::vector<uint8_t> oldPack = text_bytes("the pack of an earlier run");
    PackRequest request;
    request.mainName = "tool.exe";
    request.outputPath = folder.write("out.pack", oldPack);
    request.sources.push_back(from_disk(folder.write("tool.exe", x64_program())));
    GetParam().arrange(folder, &request);

    std::ostringstream out, err;
    EXPECT_EQ(pack_outcome(request, out, err), 1);
    EXPECT_NE(err.str().find(GetParam().named(folder)), std::string::npos) << err.str();
    EXPECT_EQ(read_bytes(folder.file("out.pack")), oldPack);
    for (const auto& item : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(item.path().string().find(".partial-"), std::string::npos) << item.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, PackRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

TEST(PackArguments, BadOptionsAreUsageErrors) {
    const std::vector<CommandArgs> bad = {
        {"-o", "out.pack", "a.exe"},                                     // no --main
        {"--main", "a.exe", "a.exe"},                                    // no -o
        {"--main", "a.exe", "-o", "out.pack", "--level", "5", "a.exe"},  // level for the default
        {"--main", "a.exe", "-o", "out.pack", "--compressor", "best", "--level=5", "a.exe"},
        {"--main", "a.exe", "-o", "out.pack", "--arch", "arm64", "a.exe"},
        {"--main", "a.exe", "-o", "out.pack", "--jobs", "0", "a.exe"},
        {"--main", "a.exe", "-o", "out.pack", "--as", "b.exe"},  // --as names no file
        {"--main", "a.exe", "-o", "out.pack", "--unchecked=yes", "a.exe"},
        {"--main", "a.exe", "-o", "out.pack", "--compressor", "zlib", "--level", "10", "a.exe"},
        {"--main", "a.exe", "-o", "out.pack", "--compressor", "libdeflate", "--level", "13", "a.exe"},
        {"--main", "a.exe", "-o", "out.pack", "--compressor", "zlib", "--level", "9x", "a.exe"},
        {"--main", "a.exe", "-o", "out.pack", "--compressor", "gzip", "a.exe"},
        {"--main", "a.exe", "-o", "out.pack", "--fast", "a.exe"},
        {"--main", "a.exe", "a.exe", "-o"},  // -o without value
    };
    for (const CommandArgs& args : bad) {
        std::ostringstream out, err;
        EXPECT_THROW(pack_command(args, out, err), UsageError) << ::testing::PrintToString(args);
    }
}

}  // namespace
