// Fuzzes the pack walk and the extraction over the platform double: any resource bytes must end
// in a whole run that reads nothing outside the resource, shows at most one box, launches
// nothing after a box, writes nothing outside the staging folder, and releases the buffer and
// every handle.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/run.h"
#include "double/platform_double.h"

static void check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform_double::reset();
    const std::u16string folder = platform_double::staging_folder();
    platform_double::add_resource(u"PACKX86", std::string(reinterpret_cast<const char*>(data), size));
    run_launcher();

    const platform_double::State& state = platform_double::state();
    check(state.boxes.size() <= 1);
    check(state.boxes.empty() || state.processes.empty());
    check(state.heapAllocations == state.heapReleases);
    check(state.openHandles == 0);
    const std::u16string temp = state.config.tempPath.substr(0, state.config.tempPath.size() - 1);
    for (const auto& entry : state.files) {
        // The temporary folder and the folders of its path.
        bool onTempPath = temp.compare(0, entry.first.size(), entry.first) == 0 &&
                          (temp.size() == entry.first.size() || temp[entry.first.size()] == u'\\');
        if (onTempPath) continue;
        // Nothing is written outside the staging folder.
        check(entry.first == folder || entry.first.compare(0, folder.size() + 1, folder + u"\\") == 0);
        check(entry.first.find(u'\\', folder.size() + 1) == std::u16string::npos);
    }
    return 0;
}
