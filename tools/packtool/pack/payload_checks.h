// What the launcher's packs must hold to work on a user's machine: a main executable that
// Windows can start on the pack's processor, and no library built for the other one. The one
// place of these rules, for pack, embed and inspect.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "pe/pe_image.h"

// The two packs a launcher carries, by the processor each is for.
enum class PackSlot { X64, X86 };

// The header facts of a file that may be a Windows image (PE), read without trusting it.
struct ExecutableFacts {
    bool isPe = false;
    std::string notPeReason;  // why it isn't one, when isPe is false
    uint16_t machine = 0;
    bool isDll = false;  // IMAGE_FILE_DLL
    uint16_t subsystem = 0;
    // A .NET image (it has a CLR header): IL alone, which the runtime compiles for the process's
    // processor, and whether that process must be a 32-bit one.
    bool isDotNet = false;
    bool ilOnly = false;
    bool requires32Bit = false;  // 32BITREQUIRED without 32BITPREFERRED
    bool prefers32Bit = false;   // both: "prefer 32-bit"
    std::string clrVersion;      // the runtime its metadata names: "v4.0.30319"
};

// Whether Windows runs the image in a process for slot's processor: its machine's, or for an
// IL-only .NET image of machine i386 either (unless it requires 32 bits).
bool runs_in(const ExecutableFacts& facts, PackSlot slot);

ExecutableFacts read_executable_facts(const std::vector<uint8_t>& data);

const char* slot_name(PackSlot slot);           // "x64", "x86"
const char* slot_resource_name(PackSlot slot);  // "PACKX64", "PACKX86"
uint16_t slot_machine(PackSlot slot);
std::string processor_name(uint16_t machine);  // "x64 (AMD64)", "x86 (i386)", "ARM64", ...

// "x64" or "x86" from a --arch value; nullopt for anything else.
std::optional<PackSlot> parse_slot(const std::string& text);

// The slot a main executable's processor asks for; nullopt when it isn't a PE for x64 or x86.
std::optional<PackSlot> slot_of(const ExecutableFacts& main);

// "program for x64 (AMD64)", "library for x86 (i386)", ".NET program for any processor (AnyCPU)",
// ".NET library for x86 (i386), 32-bit required", "not a Windows image": for listings.
std::string describe_kind(const ExecutableFacts& facts);

struct PayloadFile {
    std::string name;  // the entry's name, UTF-8
    ExecutableFacts facts;
};

struct PayloadProblem {
    size_t fileIndex;           // which of the files
    std::string message;        // names the entry and says what the user's machine would do
    std::vector<Hint> hints{};  // what helps, for the command to say in its options
};

// Every problem of the payload for the pack in slot. mainIndex is the main executable's file.
std::vector<PayloadProblem> payload_problems(PackSlot slot, const std::vector<PayloadFile>& files, size_t mainIndex);
