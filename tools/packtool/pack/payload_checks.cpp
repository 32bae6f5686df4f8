#include "pack/payload_checks.h"

namespace {

const uint16_t kFileDll = 0x2000;
const uint16_t kSubsystemGui = 2;
const uint16_t kSubsystemConsole = 3;
const uint16_t kOptionalMagicPe32 = 0x010B;
const uint16_t kOptionalMagicPe32Plus = 0x020B;

uint32_t read_le(const std::vector<uint8_t>& data, size_t offset, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data[offset + i];
    return value;
}

bool has(const std::vector<uint8_t>& data, uint64_t offset, uint64_t length) {
    return offset <= data.size() && length <= data.size() - offset;
}

ExecutableFacts not_pe(const char* reason) {
    ExecutableFacts facts;
    facts.notPeReason = reason;
    return facts;
}

bool is_program_subsystem(uint16_t subsystem) { return subsystem == kSubsystemGui || subsystem == kSubsystemConsole; }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string main_problem(PackSlot slot, const PayloadFile& main) {
    const ExecutableFacts& f = main.facts;
    std::string what = "the main executable " + quoted(main.name);
    if (!f.isPe) {
        return what + " is not a Windows program (" + f.notPeReason +
               "); the launcher could not start it. Give --main the tool's .exe";
    }
    if (f.isDll) {
        return what +
               " is a library (IMAGE_FILE_DLL set), not a program; Windows can't start it. "
               "Give --main the tool's .exe";
    }
    if (!is_program_subsystem(f.subsystem)) {
        return what + " has subsystem " + std::to_string(f.subsystem) +
               ", not a Windows GUI (2) or console (3) program; Windows can't start it from the launcher";
    }
    if (f.machine != slot_machine(slot)) {
        return what + " is for " + processor_name(f.machine) + ", but this is the " + slot_name(slot) +
               " pack, which needs a program for " + processor_name(slot_machine(slot)) +
               " (were the x64 and x86 files swapped?)";
    }
    return "";
}

}  // namespace

ExecutableFacts read_executable_facts(const std::vector<uint8_t>& data) {
    if (!has(data, 0, 64) || data[0] != 'M' || data[1] != 'Z') return not_pe("no \"MZ\" header");
    uint32_t peOffset = read_le(data, 0x3C, 4);
    if (!has(data, peOffset, 24 + 70) || read_le(data, peOffset, 4) != 0x00004550)
        return not_pe("no PE header where its MS-DOS header points");
    uint16_t magic = static_cast<uint16_t>(read_le(data, peOffset + 24, 2));
    if (magic != kOptionalMagicPe32 && magic != kOptionalMagicPe32Plus)
        return not_pe("its optional header is neither PE32 nor PE32+");
    ExecutableFacts facts;
    facts.isPe = true;
    facts.machine = static_cast<uint16_t>(read_le(data, peOffset + 4, 2));
    facts.isDll = (read_le(data, peOffset + 22, 2) & kFileDll) != 0;
    facts.subsystem = static_cast<uint16_t>(read_le(data, peOffset + 24 + 68, 2));  // same offset in both
    return facts;
}

const char* slot_name(PackSlot slot) { return slot == PackSlot::X64 ? "x64" : "x86"; }

const char* slot_resource_name(PackSlot slot) { return slot == PackSlot::X64 ? "PACKX64" : "PACKX86"; }

uint16_t slot_machine(PackSlot slot) { return slot == PackSlot::X64 ? kMachineAmd64 : kMachineX86; }

std::string processor_name(uint16_t machine) {
    switch (machine) {
        case kMachineAmd64: return "x64 (AMD64)";
        case kMachineX86: return "x86 (i386)";
        case 0xAA64: return "ARM64";
        case 0x01C4: return "ARM (Thumb-2)";
        default: {
            static const char kDigits[] = "0123456789ABCDEF";
            std::string code = "0x";
            for (int shift = 12; shift >= 0; shift -= 4) code += kDigits[(machine >> shift) & 0xF];
            return "machine " + code;
        }
    }
}

std::optional<PackSlot> parse_slot(const std::string& text) {
    if (text == "x64") return PackSlot::X64;
    if (text == "x86") return PackSlot::X86;
    return std::nullopt;
}

std::optional<PackSlot> slot_of(const ExecutableFacts& main) {
    if (!main.isPe) return std::nullopt;
    if (main.machine == kMachineAmd64) return PackSlot::X64;
    if (main.machine == kMachineX86) return PackSlot::X86;
    return std::nullopt;
}

std::string describe_kind(const ExecutableFacts& facts) {
    if (!facts.isPe) return "not a Windows image";
    return (facts.isDll ? "library for " : "program for ") + processor_name(facts.machine);
}

std::vector<PayloadProblem> payload_problems(PackSlot slot, const std::vector<PayloadFile>& files, size_t mainIndex) {
    std::vector<PayloadProblem> problems;
    std::string mainProblem = main_problem(slot, files[mainIndex]);
    if (!mainProblem.empty()) problems.push_back({mainIndex, mainProblem});
    for (size_t i = 0; i < files.size(); ++i) {
        const ExecutableFacts& f = files[i].facts;
        if (i == mainIndex || !f.isPe || !f.isDll || f.machine == slot_machine(slot)) continue;
        problems.push_back({i, quoted(files[i].name) + " is a library for " + processor_name(f.machine) + " in the " +
                                   slot_name(slot) + " pack: a program for " + processor_name(slot_machine(slot)) +
                                   " can't load it (is it from the other build?)"});
    }
    return problems;
}
