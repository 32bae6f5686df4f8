// Building launcher images for the end-to-end tests on the host: packs made by launcher-pack or
// crafted byte by byte, embedded into the linked launcher, and signed as a release is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// In a namespace of their own, so that other image helpers of the e2e tests can't collide.
namespace e2e {
namespace images {

// A fresh, empty host folder for the running test's images, under E2E_WORK_DIR, named after the
// test (with a trailing slash). Each test has its own, so tests running side by side never share
// an image file.
std::string host_work_dir();

struct ToolResult {
    int exitCode = -1;   // the program's exit code; -1 when it didn't end normally
    std::string output;  // its standard output and error, together
};

// Runs a host program (searched in PATH), its output into a file that is read afterwards.
// environment: settings added to (or, with an empty value, removed from) this process's own.
ToolResult run_tool(const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment = {});

// The linked launcher of the win32 side: icon and manifest, no packs.
std::string linked_launcher();

// `launcher-pack pack --main MAIN -o OUT --compressor zlib FILE...`; throws when it fails.
void pack_files(const std::string& mainName, const std::vector<std::string>& files, const std::string& out);

// `launcher-pack embed` of two pack files into a linked launcher (linked_launcher() when empty);
// --unchecked with unchecked. Throws when it fails.
void embed_packs(const std::string& x64Pack, const std::string& x86Pack, const std::string& out, bool unchecked = false,
                 const std::string& linkedImage = "");

// res/sign.sh with its throwaway test PKI, whatever signing settings this environment holds;
// the test root certificate goes to caOut. Throws when it fails.
void sign_image(const std::string& in, const std::string& out, const std::string& caOut);

// A zlib stream of data (zlib at level 9).
std::string zlib_stream(const std::string& data);

// Bytes that deflate doesn't shrink to nothing, so inflation crosses several blocks; the same
// bytes for the same seed.
std::string varied_bytes(size_t size, uint32_t seed);

// UTF-8 text as UTF-16LE bytes, as a pack and Windows hold names (no NUL added).
std::string utf16le(const std::string& utf8);

// The result of zlib's uncompress of stream into a 16 MiB buffer, as the launcher calls it.
int inflate_result(const std::string& stream);

// One entry of a crafted pack.
struct CraftedEntry {
    std::string name;            // UTF-8
    std::string stream;          // taken as it is; its length is the compressed size
    std::string fieldTail = "";  // bytes right after the name's NUL in the name field; zeros after it
};

// make_pack() of tests/unit/test_packs.h with UTF-8 names: entryCount is written as given, so a
// pack may claim more entries than it holds. Throws std::invalid_argument for a name and tail
// that don't fit the name field.
std::string craft_pack(const std::string& mainName, const std::vector<CraftedEntry>& entries, uint32_t entryCount);
std::string craft_pack(const std::string& mainName, const std::vector<CraftedEntry>& entries);

// Copies an image with the one resource name `from` (upper-case ASCII, as the resource directory
// stores it) renamed to `to` of the same length, so that a lookup of `from` finds nothing.
// Throws unless `from` occurs exactly once in the image as UTF-16LE text.
void rename_resource(const std::string& image, const std::string& from, const std::string& to, const std::string& out);

// A host folder's entries by name: a regular file's bytes, "<link to TARGET>" for a symlink,
// "<folder>" for a folder. Empty when the folder doesn't exist.
using Files = std::map<std::string, std::string>;
Files folder_files(const std::string& linuxDir);

// A file's bytes as a short text that test output can show: its size and CRC-32.
std::string describe(const std::string& bytes);

// describe() of every file, so that a difference in a large file prints short; the "<folder>"
// and "<link to ...>" marks of folder_files() stay as they are.
std::map<std::string, std::string> summary(const Files& files);

// summary() of folder_files().
std::map<std::string, std::string> folder_summary(const std::string& linuxDir);

// The demo tool's report: its "key=value" lines; empty when it wrote none.
std::map<std::string, std::string> read_demo_report(const std::string& linuxPath);

}  // namespace images
}  // namespace e2e
