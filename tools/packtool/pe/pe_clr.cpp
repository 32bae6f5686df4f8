#include "pe/pe_clr.h"

namespace {

const int kDirClrHeader = 14;
const uint32_t kClrHeaderBytes = 72;
const uint32_t kMetadataSignature = 0x424A5342;  // "BSJB"
const uint32_t kMaxVersionBytes = 255;           // the version text's length limit (ECMA-335 II.24.2.1)

}  // namespace

std::optional<ClrHeader> read_clr_header(const Bytes& bytes) {
    PeLayout layout = read_pe_layout(bytes);
    DataDirectory dir = directory(layout, kDirClrHeader);
    if (dir.rva == 0) return std::nullopt;
    const char* header = "the CLR header";
    uint64_t at = rva_to_offset(layout.sections, dir.rva, kClrHeaderBytes, header);
    ClrHeader clr;
    clr.flags = get_u32(bytes, at + 16, header);
    uint32_t metadata = get_u32(bytes, at + 8, header);
    const char* root = "the .NET metadata root";
    uint64_t m = rva_to_offset(layout.sections, metadata, 16, root);
    if (get_u32(bytes, m, root) != kMetadataSignature)
        throw PeError("the .NET metadata root has no \"BSJB\" signature");
    uint32_t length = get_u32(bytes, m + 12, root);
    if (length > kMaxVersionBytes + 1) throw PeError("the .NET metadata root's version is longer than 255 bytes");
    uint64_t text = rva_to_offset(layout.sections, metadata + 16, length, root);
    for (uint32_t i = 0; i < length && bytes[text + i] != 0; ++i) clr.runtimeVersion += char(bytes[text + i]);
    return clr;
}
