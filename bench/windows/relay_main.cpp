// The least a launcher with this launcher's imports can do: start the tool that is already on
// disk. Linked as the launcher is (its objects, image settings, libraries and resources) with
// this main in place of the launcher's, so it pays the launcher's process start and its USER32
// start-up under Wine, then starts the tool through the launcher's own launch_tool. Beside the
// inflate-and-write loop it is the floor a whole run of the launcher can reach.
//
//   bench_relay.exe TOOL
//
// TOOL is the main executable's full path; the relay's argument text (TOOL itself) is handed on
// to it as the launcher hands on its own. Exit status 0 when the tool was started.
#include "launch/launch.h"

#include "platform/platform.h"

int main() {
    // As the launcher's run does first: the functions the platform layer binds at run time.
    if (!platform::bind_system_functions()) return 3;
    // As the launcher, before anything could load a library by name.
    platform::restrict_library_search(platform::LOAD_LIBRARY_SEARCH_SYSTEM32);
    const char16_t* tool = find_argument_tail(platform::GetCommandLineW());
    if (tool[0] == 0) return 2;
    return launch_tool(tool) ? 0 : 1;
}
