// What the PE tests share: running the real tools, files in a scratch folder, packs made the
// way the pack command makes them, and small patches to copies of an image.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pe/pe_image.h"

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs program with args (each quoted for the shell), capturing both output streams.
RunResult run(const std::string& program, const std::vector<std::string>& args);
RunResult run_launcher_pack(const std::vector<std::string>& args);

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

// A fresh folder under /tmp, removed with its contents when the object goes.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

  private:
    std::string folder_;
};

struct PackFile {
    std::string name;
    std::string contents;
};

// A pack of files, each zlib-compressed; main names the entry to start.
Bytes make_pack(const std::string& main, const std::vector<PackFile>& files);

// Two small valid packs, different from each other.
Bytes sample_pack_x64();
Bytes sample_pack_x86();

// Runs embed on the linked test image with the two packs, writing folder's "released.exe".
std::string embed_into_fixture(const ScratchFolder& folder, const Bytes& x64, const Bytes& x86);

// Signs in with the build's throwaway certificate (osslsigncode), writing out.
void sign(const std::string& in, const std::string& out);

// Recomputes the header checksum of a patched copy, so that only the patched fact differs.
void fix_checksum(Bytes& bytes);
