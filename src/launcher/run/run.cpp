#include "run/run.h"

#include "build_settings.h"
#include "extract/extract.h"
#include "launch/launch.h"
#include "messages/messages.h"
#include "platform/platform.h"
#include "staging/staging_folder.h"
#include "staging/temp_folder.h"
#include "text/text.h"

const char16_t* resource_name_for(uint16_t nativeArchitecture) {
    return nativeArchitecture == platform::PROCESSOR_ARCHITECTURE_AMD64 ? u"packx64" : u"packx86";
}

// In the held temporary folder: the staging folder made the launcher's own and held, the old
// files cleared, the pack written and the tool started; then what earlier runs set aside is
// removed, once the tool no longer waits for it (listing it reads the whole temporary folder on
// some file systems).
static bool unpack_into_held_folders(const uint8_t* pack, const PackHeader& header, const HeldFolder& temp) {
    HeldFolder staging;
    bool started = prepare_staging_folder(temp, kStagingFolderName, &staging);
    if (started) {
        started = clear_old_files(staging) && write_pack_and_start_tool(pack, header, staging);
        release_folder(&staging);
    }
    remove_set_aside_folders(temp, kStagingFolderName);
    return started;
}

// The run's steps in order. False once a step has shown its message.
static bool unpack_and_start_tool() {
    if (!platform::bind_system_functions()) {
        show_error(kMissingSystemFunction);
        return false;
    }
    // Before anything loads a library by name: never from the launcher's own folder.
    platform::restrict_library_search(platform::LOAD_LIBRARY_SEARCH_SYSTEM32);

    platform::SystemInfo systemInfo = {};
    platform::GetNativeSystemInfo(&systemInfo);

    // Everything that can refuse the run is checked before anything on disk is touched.
    const uint8_t* pack = nullptr;
    PackHeader header;
    if (!find_pack(resource_name_for(systemInfo.wProcessorArchitecture), &pack, &header)) return false;
    HeldFolder temp;
    char16_t stagingFolder[kPathBufferUnits];
    if (!hold_temp_folder(&temp)) {
        show_error(kNoUsableTempFolder);
        return false;
    }
    char16_t mainExecutablePath[kPathBufferUnits];
    bool started = false;
    if (!build_staging_folder_path(stagingFolder, temp)) {
        show_error(kNoUsableTempFolder);
    } else if (!check_temp_folder(temp)) {
        // its message shown
    } else if (!build_main_executable_path(mainExecutablePath, stagingFolder, header)) {
        show_error(kCouldNotCreateFile);
    } else {
        started = unpack_into_held_folders(pack, header, temp);
    }
    release_folder(&temp);
    return started;
}

int run_launcher() {
    forget_shown_message();  // of an earlier run in this process: the tests make many
    if (unpack_and_start_tool()) return 0;
    return exit_code_of_shown_message();
}
