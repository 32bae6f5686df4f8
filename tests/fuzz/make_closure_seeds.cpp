// Writes the inputs the import-closure fuzzer starts from, each a pack's files framed as the
// fuzzer reads them (import_closure_fuzzer.cpp), made of modules crafted to order:
//   make_closure_seeds seeds DIR        programs and DLLs importing, exporting and forwarding
//   make_closure_seeds regressions DIR  the crafted inputs committed in closure_regressions/
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/pe/crafted_images.h"

namespace {

using Files = std::vector<std::pair<std::string, Bytes>>;

void put_length(Bytes& out, size_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

Bytes framed(const Files& files) {
    Bytes out;
    for (const auto& [name, data] : files) {
        put_length(out, name.size(), 2);
        out.insert(out.end(), name.begin(), name.end());
        put_length(out, data.size(), 4);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes module(uint16_t machine, bool dll, std::vector<CraftedImport> imports, std::vector<CraftedExport> exports = {}) {
    CraftedModule m;
    m.machine = machine;
    m.dll = dll;
    m.imports = std::move(imports);
    m.exports = std::move(exports);
    return crafted_module(m);
}

const char* const kManifest =
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><dependency><dependentAssembly>"
    "<assemblyIdentity type=\"win32\" name=\"Microsoft.VC90.CRT\" version=\"9.0.21022.8\"/></dependentAssembly>"
    "</dependency></assembly>";

std::vector<std::pair<std::string, Files>> seeds() {
    std::vector<std::pair<std::string, Files>> out;
    for (uint16_t machine : {uint16_t(0x8664), uint16_t(0x014C)}) {
        std::string width = machine == 0x8664 ? "64" : "32";
        out.push_back({"forwards-" + width,
                       {{"tool.exe", module(machine, false,
                                            {{"kernel32.dll", {"ExitProcess"}},
                                             {"helper.dll", {"fn", "#2", "gone"}},
                                             {"late.dll", {"later"}, true}})},
                        {"helper.dll", module(machine, true, {{"core.dll", {"x"}}},
                                              {{"fn", "core.fn"}, {"", ""}, {"w", "KERNEL32.HeapAlloc"}})},
                        {"core.dll", module(machine, true, {{"vendor.dll", {"v"}}}, {{"fn", ""}, {"x", ""}})},
                        {"late.dll", module(machine, true, {}, {{"sooner", ""}})}}});
        CraftedModule withManifest;
        withManifest.machine = machine;
        withManifest.manifest = kManifest;
        out.push_back({"manifests-" + width,
                       {{"tool.exe", crafted_module(withManifest)},
                        {"tool.exe.manifest", text(kManifest)},
                        {"Microsoft.VC90.CRT.manifest", text(kManifest)}}});
    }
    // DLL names in the data as LoadLibrary takes them, Windows functions that don't exist, and a
    // private assembly whose manifest has a DOCTYPE.
    CraftedModule loader;
    loader.imports = {{"kernel32.dll", {"LoadLibraryW", "NoSuchFunction", "#9999"}},
                      {"api-ms-win-core-synch-l1-2-0.dll", {"WaitOnAddress"}}};
    loader.manifest = kManifest;
    const std::string wide = std::string("p\0l\0u\0g\0.\0d\0l\0l\0\0\0", 18);
    loader.data = wide + std::string("optional.dll\0rntdll.dll\0", 24);
    out.push_back({"runtime-loads",
                   {{"tool.exe", crafted_module(loader)},
                    {"Microsoft.VC90.CRT.manifest",
                     text("<!DOCTYPE assembly [<!ENTITY n \"Microsoft.VC90.CRT\">]>" + std::string(kManifest))}}});
    CraftedModule dotnet;
    dotnet.machine = 0x014C;
    dotnet.dotNet = true;
    dotnet.imports = {{"mscoree.dll", {"_CorExeMain"}}};
    out.push_back(
        {"app-host",
         {{"tool.exe", module(0x8664, false, {{"kernel32.dll", {}}})},
          {"tool.dll", crafted_module(dotnet)},
          {"tool.runtimeconfig.json",
           text(R"({"runtimeOptions": {"framework": {"name": "Microsoft.NETCore.App", "version": "8.0.0"}}})")}}});
    return out;
}

std::vector<std::pair<std::string, Files>> regressions() {
    std::vector<std::pair<std::string, Files>> out;
    out.push_back({"forward-loop",
                   {{"tool.exe", module(0x8664, false, {{"a.dll", {"fn"}}})},
                    {"a.dll", module(0x8664, true, {}, {{"fn", "b.fn"}})},
                    {"b.dll", module(0x8664, true, {}, {{"fn", "a.fn"}})}}});
    out.push_back({"self-forward",
                   {{"tool.exe", module(0x014C, false, {{"a.dll", {"fn", "#1"}}})},
                    {"a.dll", module(0x014C, true, {{"a.dll", {"fn"}}}, {{"fn", "a.#1"}})}}});
    Files chain = {{"tool.exe", module(0x8664, false, {{"d0.dll", {"fn"}}})}};
    for (int i = 0; i < 7; ++i)
        chain.push_back({"d" + std::to_string(i) + ".dll",
                         module(0x8664, true, {}, {{"fn", "d" + std::to_string(i + 1) + ".fn"}})});
    out.push_back({"forward-chain", chain});
    out.push_back({"names-outside-ascii",
                   {{"tool.exe", module(0x8664, false, {{"caf\xC3\xA9.dll", {"fn"}}, {"caf\xE9.dll", {}, true}})},
                    {"caf\xC3\xA9.dll", module(0x8664, true, {}, {{"fn", ""}})}}});
    return out;
}

bool write_all(const std::string& dir, const std::vector<std::pair<std::string, Files>>& inputs) {
    for (const auto& [name, files] : inputs) {
        std::string path = dir + "/" + name + ".bin";
        Bytes bytes = framed(files);
        FILE* f = fopen(path.c_str(), "wb");
        bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f && fclose(f) != 0) ok = false;
        if (!ok) {
            fprintf(stderr, "make_closure_seeds: can't write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "seeds") return write_all(argv[2], seeds()) ? 0 : 1;
    if (mode == "regressions") return write_all(argv[2], regressions()) ? 0 : 1;
    fprintf(stderr, "usage: make_closure_seeds seeds|regressions DIR\n");
    return 2;
}
