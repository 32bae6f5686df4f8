/*
 * Reads the file whole, up to kMaxPackBytes, and picks the image or the pack report by its first
 * two bytes.
 */
#include "inspect/inspect_file.h"

#include "common/file_io.h"
#include "inspect/image_report.h"
#include "inspect/pack_report.h"
#include "pack/pack_layout.h"

InspectReport inspect_file(const std::string& path, const InspectOptions& options) {
    std::vector<uint8_t> bytes = read_file_or_refuse(path, kMaxPackBytes);
    // The size test keeps a file of 0 or 1 bytes away from the indexing; it goes to the pack
    // report.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return report_on_image(path, std::move(bytes), options);
    return report_on_pack_file(path, bytes, options.allowMissing);
}
