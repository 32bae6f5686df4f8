#include "pack/payload_checks.h"

#include "pe/pe_clr.h"

namespace {

const uint16_t kFileDll = 0x2000;
const uint16_t kSubsystemGui = 2;
const uint16_t kSubsystemConsole = 3;

ExecutableFacts not_pe(const char* reason) {
    ExecutableFacts facts;
    facts.notPeReason = reason;
    return facts;
}

bool is_program_subsystem(uint16_t subsystem) { return subsystem == kSubsystemGui || subsystem == kSubsystemConsole; }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The main executable's problem, or none (an empty message).
PayloadProblem main_problem(PackSlot slot, const PayloadFile& main, size_t index) {
    const ExecutableFacts& f = main.facts;
    std::string what = "the main executable " + quoted(main.name);
    const std::vector<Hint> nameTheProgram = {{Remedy::NameMainExecutable}};
    if (!f.isPe) {
        return {index, what + " is not a Windows program (" + f.notPeReason + "); the launcher could not start it",
                nameTheProgram};
    }
    if (f.isDll)
        return {index, what + " is a library (IMAGE_FILE_DLL set), not a program; Windows can't start it",
                nameTheProgram};
    if (!is_program_subsystem(f.subsystem)) {
        return {index, what + " has subsystem " + std::to_string(f.subsystem) +
                           ", not a Windows GUI (2) or console (3) program; Windows can't start it from the launcher"};
    }
    if (f.isDotNet && f.requires32Bit && slot == PackSlot::X64) {
        return {index, what + " is a .NET program that requires a 32-bit process (32BITREQUIRED), so Windows runs it " +
                           "as an x86 program, but this is the x64 pack, which needs a program for x64 (AMD64). Put " +
                           "it in the x86 files alone, or build the x64 side for any processor (AnyCPU) or for x64"};
    }
    if (!runs_in(f, slot)) {
        return {index, what + " is for " + processor_name(f.machine) + ", but this is the " + slot_name(slot) +
                           " pack, which needs a program for " + processor_name(slot_machine(slot)) +
                           " (were the x64 and x86 files swapped?)"};
    }
    return {index, ""};
}

}  // namespace

ExecutableFacts read_executable_facts(const std::vector<uint8_t>& data) {
    PeHeaders headers = read_pe_headers(data);
    switch (headers.fault) {
        case PeHeaderFault::None: break;
        case PeHeaderFault::DosHeaderCut:
            return not_pe("it begins with \"MZ\" but ends inside its 64-byte MS-DOS header: cut short?");
        case PeHeaderFault::NoMz: return not_pe("no \"MZ\" header");
        case PeHeaderFault::UnknownMagic: return not_pe("its optional header is neither PE32 nor PE32+");
        default: return not_pe("no PE header where its MS-DOS header points");
    }
    if (!headers.subsystem) return not_pe("no PE header where its MS-DOS header points");
    ExecutableFacts facts;
    facts.isPe = true;
    facts.machine = headers.machine;
    facts.isDll = (headers.characteristics & kFileDll) != 0;
    facts.subsystem = *headers.subsystem;
    try {
        if (std::optional<ClrHeader> clr = read_clr_header(data)) {
            facts.isDotNet = true;
            facts.ilOnly = (clr->flags & kClrIlOnly) != 0;
            // Both flags: "prefer 32-bit", an AnyCPU program that Windows runs as 32-bit where it can.
            bool preferred = (clr->flags & kClr32BitPreferred) != 0;
            facts.requires32Bit = (clr->flags & kClr32BitRequired) != 0 && !preferred;
            facts.prefers32Bit = (clr->flags & kClr32BitRequired) != 0 && preferred;
            facts.clrVersion = clr->runtimeVersion;
        }
    } catch (const PeError&) {
        // A CLR header that can't be read makes no .NET image: the machine alone decides.
    }
    return facts;
}

const char* slot_name(PackSlot slot) { return slot == PackSlot::X64 ? "x64" : "x86"; }

const char* slot_resource_name(PackSlot slot) { return slot == PackSlot::X64 ? "PACKX64" : "PACKX86"; }

uint16_t slot_machine(PackSlot slot) { return slot == PackSlot::X64 ? kMachineAmd64 : kMachineI386; }

std::string processor_name(uint16_t machine) {
    switch (machine) {
        case kMachineAmd64: return "x64 (AMD64)";
        case kMachineI386: return "x86 (i386)";
        case 0xAA64: return "ARM64";
        case 0x01C4: return "ARM (Thumb-2)";
        default: return "machine " + hex(machine, 4);
    }
}

std::optional<PackSlot> parse_slot(const std::string& text) {
    if (text == "x64") return PackSlot::X64;
    if (text == "x86") return PackSlot::X86;
    return std::nullopt;
}

// Only the machine is looked at, so a DLL gets a slot too; main_problem is what turns it away.
std::optional<PackSlot> slot_of(const ExecutableFacts& main) {
    if (!main.isPe) return std::nullopt;
    if (main.machine == kMachineAmd64) return PackSlot::X64;
    if (main.machine == kMachineI386) return PackSlot::X86;
    return std::nullopt;
}

bool runs_in(const ExecutableFacts& facts, PackSlot slot) {
    if (facts.machine == slot_machine(slot)) return !(facts.isDotNet && facts.requires32Bit && slot == PackSlot::X64);
    return facts.isDotNet && facts.ilOnly && !facts.requires32Bit && facts.machine == kMachineI386;
}

std::string describe_kind(const ExecutableFacts& facts) {
    if (!facts.isPe) return "not a Windows image";
    std::string kind = facts.isDll ? "library for " : "program for ";
    if (!facts.isDotNet) return kind + processor_name(facts.machine);
    kind = ".NET " + kind;
    if (facts.ilOnly && facts.machine == kMachineI386 && !facts.requires32Bit)
        return kind + "any processor (AnyCPU" + (facts.prefers32Bit ? ", 32-bit preferred)" : ")");
    return kind + processor_name(facts.machine) + (facts.requires32Bit ? ", 32-bit required" : "");
}

std::vector<PayloadProblem> payload_problems(PackSlot slot, const std::vector<PayloadFile>& files, size_t mainIndex) {
    std::vector<PayloadProblem> problems;
    PayloadProblem mainProblem = main_problem(slot, files[mainIndex], mainIndex);
    if (!mainProblem.message.empty()) problems.push_back(mainProblem);
    for (size_t i = 0; i < files.size(); ++i) {
        const ExecutableFacts& f = files[i].facts;
        if (i == mainIndex || !f.isPe || !f.isDll || runs_in(f, slot)) continue;
        problems.push_back({i,
                            quoted(files[i].name) + " is a library for " + processor_name(f.machine) + " in the " +
                                slot_name(slot) + " pack: a program for " + processor_name(slot_machine(slot)) +
                                " can't load it: take its " + slot_name(slot) + " build (the one beside the tool's " +
                                slot_name(slot) + " build), or leave it out of the " + slot_name(slot) +
                                " pack's files",
                            // Harmless while nothing loads it: a test may carry one on purpose.
                            {{Remedy::SkipChecks}}});
    }
    return problems;
}
