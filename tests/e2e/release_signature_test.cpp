// The released file's certificate table and header checksum as Windows reads them, the
// signatures' shape and reach over both packs, and the released file started twice in a row under Wine.
// The file is made as scripts/release.sh makes it: the demo tool packed for both sides with the
// default compressor, embedded into the linked launcher, signed by res/sign.sh (test PKI).
#include "e2e_images.h"
#include "released_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {
namespace {

uint32_t u32(const std::string& bytes, uint64_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("the image is cut short");
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

uint16_t u16(const std::string& bytes, uint64_t at) { return static_cast<uint16_t>(u32(bytes, at) & 0xFFFF); }

// What the checks read from a PE32 image's headers.
struct Layout {
    uint64_t checksumAt = 0;
    uint32_t checksum = 0;
    uint32_t certificateOffset = 0, certificateSize = 0;  // the security entry of the data directories
    uint64_t endOfSections = 0;                           // the end of the last section's raw data
};

Layout layout_of(const std::string& bytes) {
    if (bytes.compare(0, 2, "MZ") != 0) throw std::runtime_error("no MS-DOS header");
    uint32_t pe = u32(bytes, 0x3C);
    if (u32(bytes, pe) != 0x00004550) throw std::runtime_error("no PE signature");
    uint16_t sections = u16(bytes, pe + 6), optionalSize = u16(bytes, pe + 20);
    uint64_t optional = pe + 24;
    if (u16(bytes, optional) != 0x10B) throw std::runtime_error("not a PE32 image");
    Layout layout;
    layout.checksumAt = optional + 64;
    layout.checksum = u32(bytes, layout.checksumAt);
    layout.certificateOffset = u32(bytes, optional + 96 + 4 * 8);  // IMAGE_DIRECTORY_ENTRY_SECURITY
    layout.certificateSize = u32(bytes, optional + 96 + 4 * 8 + 4);
    for (uint16_t i = 0; i < sections; ++i) {
        uint64_t header = optional + optionalSize + 40ull * i;
        uint64_t end = static_cast<uint64_t>(u32(bytes, header + 20)) + u32(bytes, header + 16);
        if (end > layout.endOfSections) layout.endOfSections = end;
    }
    return layout;
}

// The PE header checksum: the file's 16-bit words added with their carries folded back in, the
// checksum field itself left out, then the file's length added.
uint32_t pe_checksum(const std::string& bytes, uint64_t checksumAt) {
    uint64_t sum = 0;
    for (uint64_t at = 0; at < bytes.size(); at += 2) {
        if (at == checksumAt || at == checksumAt + 2) continue;
        uint32_t word = static_cast<uint8_t>(bytes[at]);
        if (at + 1 < bytes.size()) word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + bytes.size());
}

TEST(ReleaseSignature, TheCertificateTableFollowsTheLastSectionAndEndsTheFile) {
    std::string bytes = read_file(released_file().signedImage);
    Layout layout = layout_of(bytes);

    ASSERT_GT(layout.certificateSize, 8u) << "the file should be signed";
    EXPECT_EQ(layout.certificateOffset % 8, 0u);
    EXPECT_EQ(layout.certificateOffset, layout.endOfSections);
    EXPECT_EQ(static_cast<uint64_t>(layout.certificateOffset) + layout.certificateSize, bytes.size());
    // One WIN_CERTIFICATE over the whole table: its length, revision 2.0, PKCS #7 SignedData.
    EXPECT_EQ(u32(bytes, layout.certificateOffset), layout.certificateSize);
    EXPECT_EQ(u16(bytes, layout.certificateOffset + 4), 0x0200) << "WIN_CERT_REVISION_2_0";
    EXPECT_EQ(u16(bytes, layout.certificateOffset + 6), 0x0002) << "WIN_CERT_TYPE_PKCS_SIGNED_DATA";
}

TEST(ReleaseSignature, TheHeaderChecksumIsThatOfTheSignedFile) {
    std::string bytes = read_file(released_file().signedImage);
    Layout layout = layout_of(bytes);
    EXPECT_NE(layout.checksum, 0u);
    EXPECT_EQ(layout.checksum, pe_checksum(bytes, layout.checksumAt));
}

struct PackCase {
    const char* name;
    std::string ReleasedFile::*pack;
};

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class ReleaseSignatureCovers : public testing::TestWithParam<PackCase> {};

INSTANTIATE_TEST_SUITE_P(Release, ReleaseSignatureCovers,
                         testing::Values(PackCase{"PackX64", &ReleasedFile::x64Pack},
                                         PackCase{"PackX86", &ReleasedFile::x86Pack}),
                         [](const testing::TestParamInfo<PackCase>& info) { return std::string(info.param.name); });

images::ToolResult verify(const std::string& image) {
    const std::string& ca = released_file().ca;
    return images::run_tool({"osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", image});
}

// Both digests cover each pack: one byte changed in a compressed stream inside the signed file,
// and verification fails.
TEST_P(ReleaseSignatureCovers, OneChangedByteOfThePackFailsVerification) {
    std::string bytes = read_file(released_file().signedImage);
    std::string pack = read_file(released_file().*GetParam().pack);
    size_t at = bytes.find(pack);
    ASSERT_NE(at, std::string::npos) << "the pack should lie in the image byte for byte";
    ASSERT_EQ(bytes.find(pack, at + 1), std::string::npos);
    images::ToolResult intact = verify(released_file().signedImage);
    ASSERT_EQ(intact.exitCode, 0) << intact.output;

    bytes[at + pack.size() / 2] ^= 0x20;
    std::string changed = images::host_work_dir() + "changed.exe";
    write_file(changed, bytes);
    images::ToolResult result = verify(changed);
    EXPECT_NE(result.exitCode, 0) << "a changed pack should not verify:\n" << result.output;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The signatures Windows asks of a release: SHA-1 first, time-stamped, and nested in it SHA-256
// with an RFC 3161 time stamp (its serial number shows it), each time stamp verified.
TEST(ReleaseSignature, IsATimeStampedSha1SignatureWithANestedSha256OneStampedByRfc3161) {
    images::ToolResult report = verify(released_file().signedImage);
    ASSERT_EQ(report.exitCode, 0) << report.output;
    size_t first = report.output.find("Message digest algorithm  : SHA1");
    size_t nested = report.output.find("Signature Index: 1");
    ASSERT_NE(first, std::string::npos) << report.output;
    ASSERT_NE(nested, std::string::npos) << report.output;
    EXPECT_LT(first, nested);
    EXPECT_NE(report.output.find("Message digest algorithm  : SHA256", nested), std::string::npos);
    EXPECT_EQ(count_of(report.output, "Timestamp Server Signature verification: ok"), 2u) << report.output;
    EXPECT_NE(report.output.find("Timestamp serial number:", nested), std::string::npos) << report.output;
}

// launcher-pack inspect passes no other shape, even with every chain verified: a stranger's
// self-signed key with one signature and no time stamp, of either digest.
TEST(ReleaseSignature, InspectRefusesSignaturesOfAnotherShape) {
    std::string dir = images::host_work_dir();
    images::ToolResult key = images::run_tool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                               "-subj", "/CN=Stranger", "-addext", "extendedKeyUsage=codeSigning",
                                               "-keyout", dir + "stranger.key", "-out", dir + "stranger.pem"});
    ASSERT_EQ(key.exitCode, 0) << key.output;
    for (const char* digest : {"sha256", "sha1"}) {
        SCOPED_TRACE(digest);
        std::string signedFile = dir + "stranger-" + digest + ".exe";
        fs::remove(signedFile);
        images::ToolResult sign = images::run_tool({"osslsigncode", "sign", "-certs", dir + "stranger.pem", "-key",
                                                    dir + "stranger.key", "-h", digest, "-n", "Quorvel Decryptor",
                                                    "-in", released_file().unsignedImage, "-out", signedFile});
        ASSERT_EQ(sign.exitCode, 0) << sign.output;
        images::ToolResult inspect = images::run_tool({E2E_LAUNCHER_PACK, "inspect", signedFile});
        EXPECT_EQ(inspect.exitCode, 1) << inspect.output;
        EXPECT_NE(inspect.output.find("where Windows needs a SHA-1 signature with a time stamp and nested in it a "
                                      "SHA-256 signature with an RFC 3161 time stamp"),
                  std::string::npos)
            << inspect.output;
        EXPECT_NE(inspect.output.find("give the roots it reaches with --ca FILE"), std::string::npos) << inspect.output;
        EXPECT_EQ(inspect.output.find("verdict: passed"), std::string::npos) << inspect.output;

        images::ToolResult trusted =
            images::run_tool({E2E_LAUNCHER_PACK, "inspect", "--ca", dir + "stranger.pem", signedFile});
        EXPECT_EQ(trusted.exitCode, 1) << "the chain verifies, the shape doesn't:\n" << trusted.output;
    }
}

RunResult run_released(const Prefix& prefix, const std::string& image, const std::string& tail,
                       const std::string& report) {
    return run_exact(prefix, RunRequest{"\"" + image + "\" " + tail, image, {{"QUORVEL_DEMO_REPORT", report}}});
}

// A user starts the released file a second time: the first start's tool and libraries are
// written again whole (here one was changed in between), and the demo starts again with the
// second start's arguments. Wine keeps no descriptors, so the folder is never provably the
// launcher's own there: it is replaced, and a file put beside the tool goes with it.
TEST(ReleaseAgainStaging, ASecondStartWritesTheToolAnewAndStartsItAgain) {
    const Prefix& prefix = prefix64();
    std::string stagingLinux = linux_path(prefix, staging_dir(prefix));
    fs::remove_all(stagingLinux);
    std::string dir = fresh_work_dir(prefix);
    std::string image = dir + "Downloads\\QuorvelRansomDecryptor.exe";
    install_file(prefix, released_file().signedImage, image);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::string tail = "--scan \"C:\\Users\\Public\" --pass " + std::to_string(start);
        std::string report = dir + "report" + std::to_string(start) + ".txt";
        RunResult run = run_released(prefix, image, tail, report);

        expect_demo_started(prefix, run, report, Side::win64, tail);

        if (start == 1) {
            // Before the second start: a library changed, and a file of the user's beside the tool.
            write_file(stagingLinux + "/decryptor_ui.dll", "changed in between");
            write_file(stagingLinux + "/my notes.txt", "the user's");
        }
    }
    EXPECT_FALSE(fs::exists(stagingLinux + "/my notes.txt"));
}

}  // namespace
}  // namespace e2e
