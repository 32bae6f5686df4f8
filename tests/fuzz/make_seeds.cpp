// Writes the fuzzer's seed corpus: a few well-formed packs of the shapes the launcher carries.
#include <fstream>
#include <iostream>
#include <string>

#include "test_packs.h"

static void write(const std::string& folder, const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes unchanged. The temporary stream is flushed and closed at the end
    // of the statement; it doesn't create the folder, which must exist already.
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds FOLDER\n";
        return 2;
    }
    std::string folder = argv[1];
    std::string library(5000, 'L');
    write(folder, "empty", make_pack(u"tool.exe", {}));
    write(folder, "one", make_pack(u"tool.exe", {entry_of(u"tool.exe", "MZ main")}));
    write(folder, "three",
          make_pack(u"QuorvelDecryptor.exe", {entry_of(u"core.dll", library),
                                              entry_of(u"QuorvelDecryptor.exe", "MZ main"), entry_of(u"ui.dll", "")}));
    // Starts as an ordinary entry and then gets extra bytes, those for the stream appended behind
    // what entry_of built. A plain second entry follows it in the pack.
    TestEntry junk = entry_of(u"a.dll", "contents");
    junk.nameFieldTail = "leftover name tail";
    junk.stream += "padding";
    write(folder, "junk", make_pack(u"abc", {junk, entry_of(u"abc", "x")}));
    return 0;
}
