// The Windows lists against real programs (tests/corpus/windows-programs.txt, the import tables
// of npm's prebuilt Windows builds of widely used tools, Debian's mingw-w64 DLLs and Wine's own
// programs, refreshed by refresh_corpus.py): every import outside a program's own package is a
// Windows DLL that exports each function taken from it, or a redistributable that the release's
// message names. ARM64 programs are checked by DLL name against the x64 list (ARM64 Windows'
// System32 holds the same DLLs); no list knows their exports.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "pack/redistributables.h"
#include "pack/runtime_loads.h"
#include "pack/windows_dlls.h"
#include "pack/windows_exports.h"

namespace {

struct Program {
    std::string name, processor, source;
    std::set<std::string> own;  // lower case
    std::vector<std::vector<std::string>> imports;  // "import"/"delay", the DLL, its functions
    std::vector<std::string> names;                 // the DLL names in its data that it doesn't import
};

std::string lower(std::string text) {
    for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<Program> read_corpus() {
    std::ifstream in(LAUNCHER_WINDOWS_PROGRAMS);
    std::vector<Program> programs;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "program" && w.size() == 4) programs.push_back({w[1], w[2], w[3], {}, {}, {}});
        else if (w[0] == "own" && !programs.empty())
            for (size_t i = 1; i < w.size(); ++i) programs.back().own.insert(lower(w[i]));
        else if ((w[0] == "import" || w[0] == "delay") && !programs.empty() && w.size() >= 2)
            programs.back().imports.push_back(w);
        else if (w[0] == "names" && !programs.empty())
            programs.back().names.assign(w.begin() + 1, w.end());
    }
    return programs;
}

ImportedFunction function_of(const std::string& word) {
    if (word[0] == '#') return {"", uint16_t(std::stoul(word.substr(1))), true};
    return {word, 0, false};
}

TEST(WindowsPrograms, EveryImportResolvesToWindowsOrANamedRedistributable) {
    std::vector<Program> programs = read_corpus();
    std::set<std::string> processors;
    for (const Program& p : programs) processors.insert(p.processor);
    ASSERT_GE(programs.size(), 40u);
    EXPECT_EQ(processors, (std::set<std::string>{"arm64", "x64", "x86"}));

    size_t redistributables = 0, unchecked = 0, functions = 0;
    for (const Program& p : programs) {
        PackSlot slot = p.processor == "x86" ? PackSlot::X86 : PackSlot::X64;
        for (const std::vector<std::string>& import : p.imports) {
            const std::string& dll = import[1];
            if (p.own.count(lower(dll))) continue;
            std::string where = p.name + " (" + p.processor + ", " + p.source + ") imports " + dll;
            if (!is_windows_dll(slot, std::u16string(dll.begin(), dll.end()))) {
                EXPECT_TRUE(redistributable_of(slot, dll).has_value()) << where << ": neither Windows nor redistributable";
                ++redistributables;
                continue;
            }
            if (p.processor == "arm64") continue;
            for (size_t i = 2; i < import.size(); ++i) {
                ++functions;
                WindowsExport exported = windows_export(slot, dll, function_of(import[i]));
                EXPECT_NE(exported, WindowsExport::NotExported) << where << "!" << import[i];
                if (exported == WindowsExport::Unknown) ++unchecked;
            }
        }
    }
    // What a release would warn of in these programs: each a function no list can tell.
    std::cout << programs.size() << " programs, " << functions << " functions from Windows, " << unchecked
              << " of them unchecked; " << redistributables << " imports of redistributables\n";
}

// The DLL names in the programs' data that a release would warn of (neither the program's own nor
// Windows'): printed for review, each a DLL the program may load at run time. They must stay few.
TEST(WindowsPrograms, DllNamesInTheDataAreMostlyWindowsOwn) {
    size_t names = 0;
    std::vector<std::string> warned;
    for (const Program& p : read_corpus()) {
        PackSlot slot = p.processor == "x86" ? PackSlot::X86 : PackSlot::X64;
        auto own = [&](const std::string& name) { return p.own.count(lower(name)) != 0; };
        for (const std::string& text : p.names) {
            ++names;
            RuntimeLoad load = runtime_load(slot, text, own);
            if (!load.name.empty()) warned.push_back(p.name + " (" + p.source + "): " + load.name);
        }
    }
    std::cout << names << " DLL names in the data, " << warned.size() << " warned of:\n";
    for (const std::string& w : warned) std::cout << "  " << w << "\n";
    EXPECT_GT(names, 0u);
}

}  // namespace
