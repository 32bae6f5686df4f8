#include "tests/pe/pe_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

Bytes sample_pack_x64() {
    // The main executable is a real program of the pack's processor, as embed checks.
    Bytes program = read_bytes(PE_FIXTURE_EXE64);
    return test_pack("tool.exe", {{"engine.dll", std::string(5000, 'e')},
                                  {"tool.exe", std::string(program.begin(), program.end())}});
}

Bytes sample_pack_x86() {
    Bytes program = read_bytes(PE_FIXTURE_EXE);
    return test_pack("tool.exe", {{"engine.dll", std::string(3000, 'x')},
                                  {"tool.exe", std::string(program.begin(), program.end())}});
}

std::string embed_into_fixture(const ScratchFolder& folder, const Bytes& x64, const Bytes& x86) {
    write_bytes(folder.file("x64.pack"), x64);
    write_bytes(folder.file("x86.pack"), x86);
    std::string released = folder.file("released.exe");
    ProgramResult r = run_launcher_pack({"embed", "--image", PE_FIXTURE_EXE, "--x64", folder.file("x64.pack"), "--x86",
                                         folder.file("x86.pack"), "-o", released});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return released;
}

void sign(const std::string& in, const std::string& out, const std::string& description) {
    // As a release is signed: SHA-1 with a time stamp, then SHA-256 nested in it with an RFC 3161
    // one; osslsigncode's built-in authority stamps offline. The build's URL, as a release's
    // signature carries it.
    std::vector<std::string> about = {"-n", description};
    if (!std::string(PE_SIGN_URL).empty()) about.insert(about.end(), {"-i", PE_SIGN_URL});
    std::string now = std::to_string(time(nullptr));
    std::vector<std::string> stamp = {"-TSA-certs", PE_TSA_CERT, "-TSA-key", PE_TSA_KEY, "-TSA-time", now};
    std::string step = out + ".step";
    struct Run {
        std::vector<std::string> args;
        std::string from, to;
    };
    const Run runs[] = {
        {{"sign", "-certs", PE_SIGN_CERT, "-key", PE_SIGN_KEY, "-h", "sha1"}, in, step + "1"},
        {{"add", "-index", "0", "-h", "sha1"}, step + "1", step + "2"},
        {{"sign", "-certs", PE_SIGN_CERT, "-key", PE_SIGN_KEY, "-h", "sha256", "-nest"}, step + "2", step + "3"},
        {{"add", "-index", "1", "-h", "sha256"}, step + "3", out},
    };
    for (const Run& run : runs) {
        std::vector<std::string> args = run.args;
        const std::vector<std::string>& extra = args[0] == "sign" ? about : stamp;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-in", run.from, "-out", run.to});
        ProgramResult r = run_program(PE_OSSLSIGNCODE, args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    for (const char* n : {"1", "2", "3"}) std::remove((step + n).c_str());
}

void sign_with_test_pki(const std::string& in, const std::string& out, const std::string& caOut) {
    // Only the settings of this test reach the script: none of the machine's SIGN_ settings.
    const char* path = getenv("PATH");
    std::vector<std::string> args = {"-i",
                                     std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
                                     "SIGN_TEST_PKI=1",
                                     "SIGN_TEST_CA_OUT=" + caOut,
                                     std::string("SIGN_DESCRIPTION=") + PE_SIGN_DESCRIPTION,
                                     std::string("SIGN_URL=") + PE_SIGN_URL,
                                     PE_SIGN_SCRIPT,
                                     in,
                                     out};
    ProgramResult r = run_program("/usr/bin/env", args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

void fix_checksum(Bytes& bytes) {
    PeImage image = parse_pe(bytes);
    put_u32(bytes, checksum_offset(image), pe_checksum(bytes, checksum_offset(image)));
}
