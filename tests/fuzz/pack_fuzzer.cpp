// Fuzzes the pack walk and the extraction over the platform double: any resource bytes must end
// in a run that reads nothing outside the resource, shows at most one box, launches nothing
// after a box, and releases the buffer and every handle.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launcher/extract.h"
#include "platform/platform_double.h"

static void check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform_double::reset();
    const std::u16string folder = u"C:\\T\\QuorvelRansomDecryptor";
    platform_double::add_folder(folder);
    platform_double::add_resource(u"PACKX86", std::string(reinterpret_cast<const char*>(data), size));
    extract_and_launch(u"packx86", folder.c_str());

    const platform_double::State& state = platform_double::state();
    check(state.boxes.size() <= 1);
    check(state.boxes.empty() || state.processes.empty());
    check(state.heapAllocations == state.heapReleases);
    check(state.openHandles == 0);
    for (const auto& entry : state.files) {
        // Nothing is written outside the staging folder.
        check(entry.first == folder || entry.first.compare(0, folder.size() + 1, folder + u"\\") == 0);
        check(entry.first.find(u'\\', folder.size() + 1) == std::u16string::npos);
    }
    return 0;
}
