#include "tests/pe/pe_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

namespace {

std::string shell_quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_u32_le(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void put_utf16(Bytes& out, const std::string& ascii) {
    for (char c : ascii) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args) {
    ScratchFolder streams;
    std::string command = shell_quoted(program);
    for (const std::string& arg : args) command += " " + shell_quoted(arg);
    command += " >" + shell_quoted(streams.path("out")) + " 2>" + shell_quoted(streams.path("err"));
    int status = system(command.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_text(streams.path("out"));
    r.err = read_text(streams.path("err"));
    return r;
}

RunResult run_launcher_pack(const std::vector<std::string>& args) { return run(LAUNCHER_PACK_EXECUTABLE, args); }

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "can't read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << "can't write " << path;
}

bool file_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

ScratchFolder::ScratchFolder() {
    char pattern[] = "/tmp/pe_tests.XXXXXX";
    folder_ = mkdtemp(pattern);
}

ScratchFolder::~ScratchFolder() {
    std::string command = "rm -rf " + shell_quoted(folder_);
    (void)system(command.c_str());
}

Bytes make_pack(const std::string& main, const std::vector<PackFile>& files) {
    Bytes pack;
    put_utf16(pack, main);
    put_u32_le(pack, uint32_t(files.size()));
    for (const PackFile& f : files) {
        uLongf size = compressBound(uLong(f.contents.size()));
        Bytes stream(size);
        compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(f.contents.data()), uLong(f.contents.size()), 9);
        put_u32_le(pack, uint32_t(size));
        Bytes nameField;
        put_utf16(nameField, f.name);
        nameField.resize(520, 0);
        pack.insert(pack.end(), nameField.begin(), nameField.end());
        pack.insert(pack.end(), stream.begin(), stream.begin() + size);
    }
    return pack;
}

Bytes sample_pack_x64() {
    // The main executable is a real program of the pack's processor, as embed checks.
    Bytes program = read_bytes(PE_FIXTURE_EXE64);
    return make_pack("tool.exe", {{"engine.dll", std::string(5000, 'e')},
                                  {"tool.exe", std::string(program.begin(), program.end())}});
}

Bytes sample_pack_x86() {
    Bytes program = read_bytes(PE_FIXTURE_EXE);
    return make_pack("tool.exe", {{"engine.dll", std::string(3000, 'x')},
                                  {"tool.exe", std::string(program.begin(), program.end())}});
}

std::string embed_into_fixture(const ScratchFolder& folder, const Bytes& x64, const Bytes& x86) {
    write_bytes(folder.path("x64.pack"), x64);
    write_bytes(folder.path("x86.pack"), x86);
    std::string released = folder.path("released.exe");
    RunResult r = run_launcher_pack({"embed", "--image", PE_FIXTURE_EXE, "--x64", folder.path("x64.pack"), "--x86",
                                     folder.path("x86.pack"), "-o", released});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return released;
}

void sign(const std::string& in, const std::string& out) {
    RunResult r = run(PE_OSSLSIGNCODE,
                      {"sign", "-certs", PE_SIGN_CERT, "-key", PE_SIGN_KEY, "-h", "sha256", "-in", in, "-out", out});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

void fix_checksum(Bytes& bytes) {
    PeImage image = parse_pe(bytes);
    put_u32(bytes, checksum_offset(image), pe_checksum(bytes, checksum_offset(image)));
}
