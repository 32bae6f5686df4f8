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

// The run's steps in order. False once a step has shown its message.
static bool unpack_and_start_tool() {
    // Before anything loads a library by name: never from the launcher's own folder.
    platform::restrict_library_search(platform::LOAD_LIBRARY_SEARCH_SYSTEM32);

    platform::SystemInfo systemInfo = {};
    platform::GetNativeSystemInfo(&systemInfo);

    // Everything that can refuse the run is checked before anything on disk is touched.
    const uint8_t* pack = nullptr;
    PackHeader header;
    if (!find_pack(resource_name_for(systemInfo.wProcessorArchitecture), &pack, &header)) return false;
    char16_t stagingFolder[kTextBufferUnits];
    if (!build_staging_folder_path(stagingFolder)) {
        show_error(kNoUsableTempFolder);
        return false;
    }
    char16_t mainExecutablePath[kPathBufferUnits];
    if (!build_main_executable_path(mainExecutablePath, stagingFolder, header)) {
        show_error(kCouldNotCreateFile);
        return false;
    }

    platform::Handle folder = prepare_staging_folder(stagingFolder);
    if (folder == platform::kInvalidHandle) return false;
    remove_set_aside_folders(stagingFolder);
    bool started = clear_old_files(stagingFolder) && write_pack_files(pack, header, stagingFolder) &&
                   launch_tool(mainExecutablePath);
    platform::CloseHandle(folder);
    return started;
}

int run_launcher() {
    forget_shown_message();  // of an earlier run in this process: the tests make many
    if (unpack_and_start_tool()) return 0;
    return exit_code_of_shown_message();
}
