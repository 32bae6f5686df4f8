// Small PE32 images and packs built byte by byte: a plain image laid out the way lld links the
// launcher (.text, .rsrc, .reloc), and inputs crafted to make the release tools outgrow their
// input. The PE tests run them, and the fuzzers start from them.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "pe/pe_resources.h"

// A linked-looking image (machine i386, alignments 0x1000/0x200, checksum set) whose .rsrc
// section holds rsrc, the tree's bytes for a section at RVA kCraftedRsrcRva.
const uint32_t kCraftedRsrcRva = 0x2000;
Bytes image_with_rsrc(const Bytes& rsrc);

// The plain image with resources as its tree, written by the tool's own resource writer.
Bytes image_with_resources(const std::vector<Resource>& resources);

// An icon, a group icon and a manifest, as the launcher links them.
std::vector<Resource> linked_resources();

// 256 types, all pointing at one name table, which points at one 256-language table, whose
// entries all point at one data entry covering the whole (padded) section. named: the shared
// name is "PACKX64" rather than ID 1.
Bytes fan_out_tree_image(bool named);

// The plain image with FileAlignment 0x40000000.
Bytes huge_file_alignment_image();

// The linked resources plus a last (in tree order) resource of size 0.
Bytes empty_last_resource_image();

// A pack of entries entries ("tool.exe", then names of 249 units that differ only in their
// last digits), each an empty zlib stream.
Bytes many_entry_pack(size_t entries);

// A Windows module built to order, for the import closure: imports (a function "#12" is by
// ordinal), exports (each by name, or by ordinal alone when the name is "", in the image or
// forwarded), a CLR header and an embedded manifest. Everything lies in one section at RVA
// 0x1000; PE32+ for machine 0x8664, PE32 otherwise.
struct CraftedImport {
    std::string library;
    std::vector<std::string> functions;
    bool delayed = false;
};

struct CraftedExport {
    std::string name;       // "": exported by ordinal alone
    std::string forwarder;  // "OTHER.fn", "OTHER.#3"; "": code in the image
};

struct CraftedModule {
    uint16_t machine = 0x8664;
    bool dll = false;
    std::vector<CraftedImport> imports;
    std::vector<CraftedExport> exports;  // ordinals from ordinalBase, in this order
    uint32_t ordinalBase = 1;
    std::string exportName = "crafted.dll";  // the name the export directory gives the DLL
    bool dotNet = false;
    uint32_t clrFlags = 1;  // COMIMAGE_FLAGS_ILONLY
    std::string clrVersion = "v4.0.30319";
    std::string manifest;     // an RT_MANIFEST resource when not ""
    uint16_t manifestId = 1;  // its ID: 1 for a program, 2 for a DLL's imports
    // Bytes put in the section as they are (texts with their NULs); when not "", the one
    // section is marked as data rather than code, as a linker marks .rdata.
    std::string data;
};

Bytes crafted_module(const CraftedModule& module);
