#include "run.h"

#include "../platform/platform.h"
#include "extract.h"
#include "launch.h"
#include "messages.h"
#include "staging_folder.h"
#include "temp_folder.h"
#include "text.h"

const char16_t* resource_name_for(uint16_t nativeArchitecture) {
    return nativeArchitecture == platform::PROCESSOR_ARCHITECTURE_AMD64 ? u"packx64" : u"packx86";
}

int run_launcher() {
    // Before anything loads a library by name: never from the launcher's own folder.
    platform::SetDefaultDllDirectories(platform::LOAD_LIBRARY_SEARCH_SYSTEM32);

    platform::SystemInfo systemInfo = {};
    platform::GetNativeSystemInfo(&systemInfo);

    // Everything that can refuse the run is checked before anything on disk is touched.
    const uint8_t* pack = nullptr;
    PackHeader header;
    if (!find_pack(resource_name_for(systemInfo.wProcessorArchitecture), &pack, &header)) return 0;
    char16_t stagingFolder[kTextBufferUnits];
    if (!build_staging_folder_path(stagingFolder)) {
        show_error(kNoUsableTempFolder);
        return 0;
    }
    char16_t mainExecutablePath[kPathBufferUnits];
    if (!build_main_executable_path(mainExecutablePath, stagingFolder, header)) {
        show_error(kCouldNotCreateFile);
        return 0;
    }

    platform::Handle folder = prepare_staging_folder(stagingFolder);
    if (folder == platform::kInvalidHandle) return 0;
    if (clear_old_files(stagingFolder) && write_pack_files(pack, header, stagingFolder)) {
        launch_tool(mainExecutablePath);
    }
    platform::CloseHandle(folder);
    return 0;
}
