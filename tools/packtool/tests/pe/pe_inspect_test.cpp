// launcher-pack inspect on released images: the listing, and each fact of the image that a
// release can break reported as "expected X, found Y".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "release/release_checks.h"
#include "release/release_settings.h"
#include "tests/pe/pe_test_support.h"
#include "tests/support/test_files.h"

namespace {

// Counts how often part occurs in text. The inspect tests use it on the word "expected", which
// stands once in each "expected X, found Y" line, so a count of 1 means that a single fact was
// reported.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character further on, so overlapping matches count as well: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(InspectImage, ListsTheResourcesAndPackEntriesOfAGoodImage) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    ProgramResult r = run_launcher_pack({"inspect", "--unsigned", released});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A good image must leave standard error empty, so that a warning without a failing exit code
    // is noticed too.
    EXPECT_EQ(r.err, "");
    // The pack lines are given without a size, which depends on the sample packs; the fixed
    // resources are checked with theirs. The last two names are files inside the packs, so finding
    // them shows that inspect lists the entries and not just the resources.
    for (const char* line : {"RT_ICON 1 language 0x0809, 9640 bytes", "RT_RCDATA \"PACKX64\" language 0x0000",
                             "RT_RCDATA \"PACKX86\" language 0x0000", "RT_GROUP_ICON 101 language 0x0809, 20 bytes",
                             "RT_MANIFEST 1 language 0x0409, 559 bytes", "engine.dll", "tool.exe"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " missing from\n" << r.out;
}

TEST(InspectImage, ASignedReleasePassesAndAnUnsignedOneLacksOnlyItsCertificate) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    sign(released, folder.file("signed.exe"));
    ProgramResult good = run_launcher_pack({"inspect", "--ca", PE_SIGN_ROOTS, folder.file("signed.exe")});
    EXPECT_EQ(good.exitCode, 0) << good.err;

    ProgramResult unsignedFile = run_launcher_pack({"inspect", released});
    EXPECT_NE(unsignedFile.exitCode, 0);
    EXPECT_EQ(count_of(unsignedFile.err, "expected"), 1) << unsignedFile.err;
    EXPECT_NE(unsignedFile.err.find(released + ": certificate table: expected present, found none"), std::string::npos)
        << unsignedFile.err;
}

struct BrokenFact {
    const char* what;
    // Gets the parsed, undamaged image for its offsets and overwrites bytes in place without
    // changing the length.
    void (*patch)(Bytes& bytes, const PeImage& image);
    bool keepChecksum;  // leave the checksum stale, as the damage itself
    const char* line;   // the one "expected X, found Y" line
};

// optionalHeaderOffset - 2 is the last field of the file header, its characteristics: 0x0102 with
// large-address-aware (0x0020) gives 0x0122. Offset 72 is the stack reserve, where 0x200000 is
// 2097152; the commit size after it stays 4096. A directory entry is 8 bytes, address first, and
// only the address is written, so inspect has to take a directory as present or absent from that.
// The checksum row stops before the values because they depend on the image.
const BrokenFact kBrokenFacts[] = {
    {"DllCharacteristics with NO_SEH",
     [](Bytes& b, const PeImage& i) { put_u16(b, i.optionalHeaderOffset + 70, 0x8540); }, false,
     "DllCharacteristics: expected 0x8140, found 0x8540"},
    {"a stale checksum", [](Bytes& b, const PeImage& i) { put_u32(b, checksum_offset(i), i.optional.checkSum + 1); },
     true, "header checksum: expected "},
    {"large-address-aware", [](Bytes& b, const PeImage& i) { put_u16(b, i.optionalHeaderOffset - 2, 0x0122); }, false,
     "file characteristics: expected 0x0102, found 0x0122"},
    {"a console subsystem", [](Bytes& b, const PeImage& i) { put_u16(b, i.optionalHeaderOffset + 68, 3); }, false,
     "subsystem: expected 2 (Windows GUI), found 3"},
    {"a 2 MiB stack", [](Bytes& b, const PeImage& i) { put_u32(b, i.optionalHeaderOffset + 72, 0x200000); }, false,
     "stack reserve/commit: expected 1048576/4096, found 2097152/4096"},
    {"no load-config directory",
     [](Bytes& b, const PeImage& i) { put_u32(b, i.directoriesOffset + 8 * kDirLoadConfig, 0); }, false,
     "load-config directory: expected present, found none"},
    {"a TLS directory", [](Bytes& b, const PeImage& i) { put_u32(b, i.directoriesOffset + 8 * kDirTls, 0x1000); },
     false, "TLS directory: expected none, found present"},
    {"a renamed section",
     [](Bytes& b, const PeImage& i) { std::copy_n(".bss\0\0\0\0", 8, b.begin() + i.sections[2].headerOffset); }, false,
     "sections: expected .text .rdata .data .rsrc .reloc, found .text .rdata .bss .rsrc .reloc"},
    {"the manifest in another language",
     [](Bytes& b, const PeImage& i) {
         // The last language entry of the tree is the manifest's: find its 0x0409 and change it.
         uint64_t rsrc = i.sections[3].pointerToRawData;
         // Looks at each aligned 4-byte value in the first 0x200 bytes of .rsrc. Only the manifest
         // has language 0x0409; the icons use 0x0809 and the packs 0, so their entries stay as
         // they are.
         for (uint64_t at = rsrc; at < rsrc + 0x200; at += 4)
             if (get_u32(b, at, "") == 0x0409) put_u32(b, at, 0x0407);
     },
     false, "resource 5: expected RT_MANIFEST 1 language 0x0409, 559 bytes, found RT_MANIFEST 1 language 0x0407"},
};

TEST(InspectImage, ReportsEachBrokenFactAsExpectedAndFound) {
    ScratchFolder folder;
    Bytes released = read_bytes(embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86()));
    // Parsed once from the good image. Every patch keeps the length, so these offsets hold for
    // each damaged copy.
    PeImage image = parse_pe(released);
    for (const BrokenFact& c : kBrokenFacts) {
        Bytes broken = released;
        c.patch(broken, image);
        // The checksum covers the whole file, so any patch makes it stale. Unless that is the
        // damage being tested, it is set right again, or a second "expected" line would spoil the
        // count below.
        if (!c.keepChecksum) fix_checksum(broken);
        std::string path = folder.file("broken.exe");
        write_bytes(path, broken);
        ProgramResult r = run_launcher_pack({"inspect", "--unsigned", path});
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_EQ(count_of(r.err, "expected"), 1) << c.what << ":\n" << r.err;
        // Path and fact are searched for as one string, so the line must begin with the file's
        // name and go straight on to the fact.
        EXPECT_NE(r.err.find(path + ": " + c.line), std::string::npos) << c.what << ":\n" << r.err;
    }
}

TEST(InspectImage, ReportsTheCertificateTablesPlacement) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    sign(released, folder.file("signed.exe"));
    Bytes signedBytes = read_bytes(folder.file("signed.exe"));
    PeImage image = parse_pe(signedBytes);
    uint32_t table = certificate_table(image).offset;

    Bytes trailing = signedBytes;
    trailing.insert(trailing.end(), 8, 0);  // bytes after the table
    fix_checksum(trailing);
    Bytes wrongType = signedBytes;
    put_u16(wrongType, table + 6, 0x0001);  // X.509 rather than PKCS #7 SignedData
    fix_checksum(wrongType);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* line;
    };
    const Case cases[] = {
        {"bytes after the table", trailing, "certificate table end: expected "},
        {"a WIN_CERTIFICATE of another type", wrongType, "WIN_CERTIFICATE type: expected 0x0002, found 0x0001"},
    };
    for (const Case& c : cases) {
        std::string path = folder.file("broken.exe");
        write_bytes(path, c.bytes);
        ProgramResult r = run_launcher_pack({"inspect", "--ca", PE_SIGN_ROOTS, path});
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_EQ(count_of(r.err, "expected"), 1) << c.what << ":\n" << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << c.what << ":\n" << r.err;
    }
}

TEST(InspectImage, ReportsAPackThatWouldNotExtract) {
    ScratchFolder folder;
    Bytes broken = sample_pack_x64();
    // Flips a byte of the last entry's Adler-32, so the entry inflates in full and fails only at
    // the final check.
    broken[broken.size() - 3] ^= 0xFF;
    write_bytes(folder.file("x64.pack"), broken);
    write_bytes(folder.file("x86.pack"), sample_pack_x86());
    // --unchecked is needed to build this image at all, since embed refuses a pack that does not
    // inflate.
    ProgramResult embed =
        run_launcher_pack({"embed", "--unchecked", "--image", PE_FIXTURE_EXE, "--x64", folder.file("x64.pack"), "--x86",
                           folder.file("x86.pack"), "-o", folder.file("released.exe")});
    ASSERT_EQ(embed.exitCode, 0) << embed.err;
    ProgramResult r = run_launcher_pack({"inspect", "--unsigned", folder.file("released.exe")});
    EXPECT_NE(r.exitCode, 0);
    // The report has to say which pack is bad; the other one in the image is good. Z_DATA_ERROR is
    // what zlib returns when the Adler-32 does not match.
    EXPECT_NE(r.err.find("resource PACKX64"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Z_DATA_ERROR"), std::string::npos) << r.err;
}

// What makes a signed release fail (or, with the test PKI allowed, pass), as inspect reports it.
struct SignatureVerdict {
    const char* what;
    const char* file;  // in the case's folder
    std::vector<std::string> options;
    bool hideOsslsigncode;  // PATH without osslsigncode
    int exitCode;
    const char* message;            // on standard error; nullptr: none
    const char* notSaid = nullptr;  // what standard error must not say
};

TEST(InspectImage, GivesEachSignatureItsVerdict) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    std::string ca = folder.file("test-ca.pem");
    sign_with_test_pki(released, folder.file("test-pki.exe"), ca);
    sign(released, folder.file("signed.exe"));
    sign(released, folder.file("described.exe"), "Another Tool");
    // A stranger's self-signed key, one SHA-256 signature, no time stamp.
    ProgramResult stranger =
        run_program(PE_OSSLSIGNCODE, {"sign", "-certs", PE_SIGN_CERT, "-key", PE_SIGN_KEY, "-h", "sha256", "-n",
                                      PE_SIGN_DESCRIPTION, "-in", released, "-out", folder.file("stranger.exe")});
    ASSERT_EQ(stranger.exitCode, 0) << stranger.err;
    Bytes changed = read_bytes(folder.file("signed.exe"));
    changed[parse_pe(changed).sections[0].pointerToRawData + 16] ^= 0x01;  // code, under the signed digest
    fix_checksum(changed);
    write_bytes(folder.file("changed.exe"), changed);

    const SignatureVerdict cases[] = {
        {"a test-PKI signature", "test-pki.exe", {}, false, 1, "is made with the throwaway test PKI"},
        {"a test-PKI signature, allowed", "test-pki.exe", {"--allow-test-signature", "--ca", ca}, false, 0, nullptr},
        {"a test-PKI signature against another root",
         "test-pki.exe",
         {"--allow-test-signature", "--ca", PE_SIGN_CERT},
         false,
         1,
         "does not verify against"},
        {"a good signature", "signed.exe", {"--ca", PE_SIGN_ROOTS}, false, 0, nullptr},
        {"a good signature of a private root, without --ca",
         "signed.exe",
         {},
         false,
         1,
         "signature 1 (SHA1) does not verify against this machine's trusted roots (self-signed certificate): a "
         "certificate of a private or test root verifies only against that root; give the roots it reaches with --ca "
         "FILE"},
        {"a stranger's one SHA-256 signature without time stamp",
         "stranger.exe",
         {},
         false,
         1,
         "the signatures are SHA256 without time stamp, where Windows needs a SHA-1 signature with a time stamp and "
         "nested in it a SHA-256 signature with an RFC 3161 time stamp"},
        {"a changed byte",
         "changed.exe",
         {"--ca", PE_SIGN_ROOTS},
         false,
         1,
         "it was changed after signing",
         "description: expected"},
        {"a changed byte, its shape unread",
         "changed.exe",
         {"--ca", PE_SIGN_ROOTS},
         false,
         1,
         "it was changed after signing",
         "the signatures are"},
        // The tool reads the signatures itself: osslsigncode is needed only to sign.
        {"a changed byte, osslsigncode hidden", "changed.exe", {}, true, 1, "it was changed after signing"},
        {"a good signature, osslsigncode hidden", "signed.exe", {"--ca", PE_SIGN_ROOTS}, true, 0, nullptr},
        {"another description",
         "described.exe",
         {"--ca", PE_SIGN_ROOTS},
         false,
         1,
         "signature 1 (SHA1) description: expected \"" PE_SIGN_DESCRIPTION "\", found \"Another Tool\""},
    };
    for (const SignatureVerdict& c : cases) {
        std::vector<std::string> args = {launcher_pack_executable(), "inspect"};
        if (c.hideOsslsigncode) args.insert(args.begin(), "PATH=/nonexistent");
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(folder.file(c.file));
        ProgramResult r = run_program("/usr/bin/env", args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ":\n" << r.err;
        if (c.message == nullptr) {
            EXPECT_EQ(r.err, "") << c.what;
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ":\n" << r.err;
        }
        if (c.notSaid != nullptr) {
            EXPECT_EQ(r.err.find(c.notSaid), std::string::npos) << c.what << ":\n" << r.err;
        }
        EXPECT_NE(r.out.find(c.exitCode == 0 ? "verdict: passed" : "verdict: FAILED"), std::string::npos) << c.what;
    }
}

// release inspects what it signed against the root the signing used: the chain's own
// self-signed root when no SIGN_CA_FILE is set, else SIGN_CA_FILE; so its "passed" means the
// chain verified.
TEST(InspectImage, ReleaseVerifiesTheChainAgainstTheRootTheSigningUsed) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.file("x64"));
    std::filesystem::create_directories(folder.file("x86"));
    write_bytes(folder.file("x64/tool.exe"), read_bytes(PE_FIXTURE_EXE64));
    write_bytes(folder.file("x86/tool.exe"), read_bytes(PE_FIXTURE_EXE));
    std::string script = folder.file("sign.sh");
    // Signs as sign.sh does, with the fixture's certificate and osslsigncode's own time stamps.
    std::string key = std::string(" -certs ") + PE_SIGN_CERT + " -key " + PE_SIGN_KEY + " -n \"$SIGN_DESCRIPTION\"";
    std::string stamp =
        std::string(" -TSA-certs ") + PE_TSA_CERT + " -TSA-key " + PE_TSA_KEY + " -TSA-time $(date +%s)";
    write_bytes(script, text_bytes(std::string("#!/bin/sh\nset -e\nexec >/dev/null\no=") + PE_OSSLSIGNCODE + "\n" +
                                   "$o sign" + key + " -h sha1 -in \"$1\" -out \"$2.1\"\n" + "$o add -index 0 -h sha1" +
                                   stamp + " -in \"$2.1\" -out \"$2.2\"\n" + "$o sign" + key +
                                   " -h sha256 -nest -in \"$2.2\" -out \"$2.3\"\n" + "$o add -index 1 -h sha256" +
                                   stamp + " -in \"$2.3\" -out \"$2\"\n" + "rm \"$2.1\" \"$2.2\" \"$2.3\"\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    struct Case {
        const char* what;
        std::string caFile;  // SIGN_CA_FILE; "": none
        int exitCode;
        std::string shown;  // in the listing or on standard error
    };
    const Case cases[] = {
        {"the chain's own root", "", 0, "verified against " + folder.file("out.exe.chain-root.pem")},
        {"SIGN_CA_FILE naming another root", "/etc/ssl/certs/ca-certificates.crt", 1,
         "signature 1 (SHA1) does not verify against /etc/ssl/certs/ca-certificates.crt"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(folder.file("out.exe"));  // osslsigncode writes no file over another
        const char* path = getenv("PATH");
        ProgramResult r = run_program(
            "/usr/bin/env", {"-i", std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "SIGN_CA_FILE=" + c.caFile,
                             std::string("SIGN_TSA_CA_FILE=") + PE_TSA_CERT, launcher_pack_executable(), "release",
                             "--allow-demo-branding", "--main", "tool.exe", "--x64", folder.file("x64"), "--x86",
                             folder.file("x86"), "--image",
                             PE_FIXTURE_EXE, "--sign-script", script, "-o", folder.file("out.exe")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ":\n" << r.out << r.err;
        // A failed release leaves no listing: its problems are on standard error.
        bool listed = std::filesystem::exists(folder.file("out.exe.inspect.txt"));
        EXPECT_EQ(listed, c.exitCode == 0) << c.what;
        Bytes listingBytes = listed ? read_bytes(folder.file("out.exe.inspect.txt")) : Bytes();
        std::string listing(listingBytes.begin(), listingBytes.end());
        EXPECT_NE((listing + r.err).find(c.shown), std::string::npos) << c.what << ":\n" << listing << r.err;
    }
}

// A file name is shown escaped wherever the tool prints it: no terminal control reaches the log.
TEST(InspectImage, EscapesAFileNameWithControlCharacters) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    // The name holds a terminal sequence that sets the window title (ESC ] 0 ; text BEL) and the
    // byte 0xFF, which is never valid in UTF-8. The hex escape ends at the dot, as that is no hex
    // digit.
    std::string path = folder.file("evil\x1b]0;title\x07\xff.exe");
    write_bytes(path, read_bytes(released));
    ProgramResult r = run_launcher_pack({"inspect", path});  // unsigned: one problem, naming the file
    EXPECT_EQ(r.exitCode, 1);
    // Each such byte becomes a backslash, an x and two upper-case hex digits, so 0x1B is shown as
    // \x1B; printable characters stay as they are.
    std::string shown = folder.file("evil\\x1B]0;title\\x07\\xFF.exe");
    EXPECT_NE(r.err.find("launcher-pack: " + shown + ": certificate table: expected present"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("image " + shown + ": "), std::string::npos) << r.out;
    // Looks for the raw bytes in both streams, in case the name is printed escaped in one place
    // and unescaped in another.
    for (const std::string& text : {r.out, r.err}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find('\x07'), std::string::npos);
    }
}

TEST(InspectImage, ShowsTheBrandingOfTheBuild) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    ProgramResult r = run_launcher_pack({"inspect", "--unsigned", released});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const ReleaseSettings& settings = release_settings();
    // The test image carries the build's version resource as the launcher does: by default none.
    bool versioned = settings.versionResource.linked();
    std::string version = versioned ? "  product name: " : "  version resource: none\n";
    for (const std::string& line :
         {std::string("branding:\n"), "  support address: \"" + settings.supportAddress + "\"\n",
          "  staging folder name: \"" + settings.stagingFolderName + "\"\n", std::string("  icon: 48x48 32-bit DIB\n"),
          version})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " missing from:\n" << r.out;

    ProgramResult json = run_launcher_pack({"inspect", "--unsigned", "--json", released});
    nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["branding"]["icon"],
              nlohmann::json::parse(R"([{"width": 48, "height": 48, "bit_count": 32, "format": "DIB"}])"));
    EXPECT_EQ(report["branding"]["version"].is_null(), !versioned);
}

// A vendor's settings against the demo build's image: every text found is shown beside the one
// expected, so a launcher built with the wrong settings is told apart.
TEST(InspectImage, ChecksTheBrandingAgainstABrandedSettingsFile) {
    ScratchFolder folder;
    nlohmann::json settings;
    // Starts from the build's own settings file and changes two values, so that the copy stays
    // complete and loads, and only these two can differ.
    std::ifstream(release_settings().file) >> settings;
    settings["support_address"] = "help@vendor.example";
    settings["staging_folder_name"] = "VendorScanner";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the next line loads it.
    std::ofstream(folder.file("release-settings.json")) << settings.dump(2);
    BrandingExpectations branded = branding_of(load_release_settings(folder.file("release-settings.json")));

    // The linked image without packs is enough here, since the branding is in the launcher itself.
    PeImage image = parse_pe(read_bytes(PE_FIXTURE_EXE));
    std::vector<Resource> resources = read_resources(image);
    std::vector<std::string> found = failed_facts(check_branding(image, resources, branded));
    // The support address can be read from the image, so the value found is shown. The staging
    // folder name is only searched for in .rdata, so a wrong one is reported as not found.
    EXPECT_EQ(found,
              (std::vector<std::string>{"support address: expected \"help@vendor.example\", found \"" +
                                            release_settings().supportAddress + "\"",
                                        "staging folder name: expected \"VendorScanner\", found none in .rdata"}));
    // The control: the same image checked against its own settings gives no failures, so the two
    // above come from the changed settings alone.
    EXPECT_EQ(failed_facts(check_branding(image, resources, branding_of(release_settings()))),
              std::vector<std::string>{});
}

}  // namespace
