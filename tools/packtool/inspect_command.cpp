/*
 * Reads one file, sends a Windows image to inspect_image and checks anything else as a pack.
 * inspect_pack validates the structure first, since the later steps follow the pack's own sizes
 * without testing them; then inflate_entries makes one EntryReport per entry, which print_listing
 * and report_content_faults both use. inspect_image calls back into inspect_pack for each pack it
 * finds in an image. The listing goes to out and the faults to err, and a single fault is enough
 * for kExitFailure.
 */
#include "inspect_command.h"

#include <zlib.h>

#include <iomanip>
#include <unordered_map>

#include "file_io.h"
#include "inspect_image.h"
#include "launcher/pack_reader.h"
#include "pack_explain.h"
#include "pack_layout.h"
#include "utf_text.h"
#include "windows_names.h"

// The 16777216 here and in inflate_problem is plain text and must be changed along with
// kExtractionBufferBytes, which sets the limit applied.
const char* const kInspectUsage =
    "usage: launcher-pack inspect [--unsigned] FILE\n"
    "\n"
    "Checks FILE as the launcher would read it and lists its entries: index, offset,\n"
    "compressed size, inflated size and name. FILE is a pack, or a released launcher image\n"
    "(a Windows executable, recognised by its leading \"MZ\"). Exits 0 only when the pack is\n"
    "well formed, every entry inflates to at most 16777216 bytes and the main executable is\n"
    "among the entries. For an image, also checks what it declares to Windows and its\n"
    "certificate table; --unsigned checks an image before signing (no certificate table).\n";

namespace {

struct EntryReport {
    uint32_t offset;
    uint32_t compressedSize;
    std::u16string name;
    int inflateResult;
    // Holds the entry's size only when inflateResult is Z_OK; print_listing shows "-" otherwise.
    uLong inflatedSize;
};

std::string inflate_problem(int result) {
    switch (result) {
    case Z_BUF_ERROR: return "Z_BUF_ERROR: it inflates to more than 16777216 bytes";
    case Z_DATA_ERROR:
        return "Z_DATA_ERROR: the stream is damaged (bad zlib header, preset dictionary, bad "
               "deflate data, Adler-32 mismatch, or cut short)";
    case Z_MEM_ERROR: return "Z_MEM_ERROR: zlib ran out of memory";
    default: return "zlib result " + std::to_string(result);
    }
}

// Needs a pack that pack_check accepted, because the offsets aren't compared with the pack's end
// here. One buffer serves every entry and is overwritten each time, so just the result and the
// size are kept.
std::vector<EntryReport> inflate_entries(const uint8_t* pack, const PackHeader& header) {
    std::vector<uint8_t> buffer(kExtractionBufferBytes);
    std::vector<EntryReport> reports;
    uint32_t offset = header.firstEntryOffset;
    for (uint32_t index = 0; index < header.entryCount; ++index) {
        PackEntry entry = pack_entry_at(pack, offset);
        char16_t name[kNameFieldUnits];
        copy_name(name, entry.nameField, kNameFieldUnits);
        // inflatedSize starts as the buffer's capacity because uncompress reads the room available
        // from it and then stores the actual size there.
        EntryReport report{offset, entry.compressedSize, name, Z_OK, kExtractionBufferBytes};
        report.inflateResult =
            uncompress(buffer.data(), &report.inflatedSize, entry.stream, entry.compressedSize);
        reports.push_back(report);
        offset += kEntryHeaderBytes + entry.compressedSize;
    }
    return reports;
}

void print_listing(const std::u16string& mainName, const std::vector<EntryReport>& reports,
                   std::ostream& out) {
    out << "main executable: " << utf16_to_utf8(mainName) << "\n"
        << "entries: " << reports.size() << "\n";
    if (reports.empty()) return;
    // setw lasts for one output only, so it is repeated per column; the widths must match those of
    // the rows below.
    out << std::setw(7) << "index" << std::setw(12) << "offset" << std::setw(12) << "compressed"
        << std::setw(12) << "inflated" << "  name\n";
    for (size_t i = 0; i < reports.size(); ++i) {
        const EntryReport& report = reports[i];
        std::string inflated =
            report.inflateResult == Z_OK ? std::to_string(report.inflatedSize) : "-";
        out << std::setw(7) << i << std::setw(12) << report.offset << std::setw(12)
            << report.compressedSize << std::setw(12) << inflated << "  "
            << utf16_to_utf8(report.name) << "\n";
    }
}

std::string entry_label(size_t index, const EntryReport& report) {
    return "entry " + std::to_string(index) + " at offset " + std::to_string(report.offset) +
           " (\"" + utf16_to_utf8(report.name) + "\")";
}

// Faults that the reader lets through but that would break the tool on a user's machine.
int report_content_faults(const std::string& path, const std::u16string& mainName,
                          const std::vector<EntryReport>& reports, std::ostream& err) {
    int faults = 0;
    bool mainFound = false;
    std::unordered_map<std::u16string, size_t> firstWithName;  // upper-cased name -> entry index
    for (size_t i = 0; i < reports.size(); ++i) {
        if (same_windows_name(reports[i].name, mainName)) mainFound = true;
        if (reports[i].inflateResult != Z_OK) {
            err << "error: " << path << ": " << entry_label(i, reports[i]) << " doesn't inflate: "
                << inflate_problem(reports[i].inflateResult) << "\n";
            ++faults;
        }
        // emplace keeps the earlier index when the name is known: with one name at entries 0 and
        // 3, the second call yields 0, which differs from 3, and a fault is counted. A third copy
        // is also reported against entry 0.
        auto first = firstWithName.emplace(windows_upper(reports[i].name), i).first;
        if (first->second != i) {
            err << "error: " << path << ": " << entry_label(i, reports[i]) << " has the name of "
                << entry_label(first->second, reports[first->second]) << " and would overwrite its file\n";
            ++faults;
        }
    }
    // A pack without entries fails here as well, as nothing could set mainFound.
    if (!mainFound) {
        err << "error: " << path << ": the main executable \"" << utf16_to_utf8(mainName)
            << "\" is not among the entries; the launcher could not start it\n";
        ++faults;
    }
    return faults;
}

}  // namespace

int inspect_pack(const std::string& path, const std::vector<uint8_t>& bytes, std::ostream& out,
                 std::ostream& err) {
    // data() of an empty vector may be null, so an empty file is passed as a valid pointer with
    // size 0.
    static const uint8_t kNothing = 0;
    const uint8_t* pack = bytes.empty() ? &kNothing : bytes.data();
    uint32_t size = static_cast<uint32_t>(bytes.size());
    PackHeader header;
    if (!pack_check(pack, size, &header)) {
        std::string fault = explain_pack_fault(pack, size);
        if (fault.empty()) fault = "its structure breaks the pack format";
        err << "error: " << path << ": not a valid pack: " << fault << "\n";
        return kExitFailure;
    }
    std::u16string mainName = read_utf16le(header.mainNameBytes, header.mainNameUnits);
    std::vector<EntryReport> reports = inflate_entries(pack, header);
    out << "pack " << path << ": " << size << " bytes\n";
    print_listing(mainName, reports, out);
    return report_content_faults(path, mainName, reports, err) == 0 ? kExitOk : kExitFailure;
}

int inspect_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    bool expectSigned = true;
    for (const std::string& arg : args) {
        if (arg == "--unsigned") { expectSigned = false; continue; }
        // A lone "-" counts as a file name, and a file whose name starts with a dash can be given
        // as "./-name".
        if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option '" + arg + "'");
        files.push_back(arg);
    }
    if (files.size() != 1) throw UsageError("inspect takes exactly one FILE");
    const std::string& path = files[0];
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!read_file(path, kMaxPackBytes, &bytes, &problem)) {
        err << "error: " << path << " " << problem << "\n";
        return kExitFailure;
    }
    // The size test comes first so that a file of 0 or 1 bytes isn't read past its end; it goes to
    // inspect_pack. An image is handed on by path and read again there. expectSigned has no
    // bearing on a bare pack.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return inspect_image(path, out, err, expectSigned);
    return inspect_pack(path, bytes, out, err);
}
