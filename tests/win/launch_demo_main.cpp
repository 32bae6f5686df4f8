// A launcher that only launches: starts the program named by LAUNCH_DEMO_TARGET with this
// process's own argument tail. Shows the launch's real flow under Wine before there are packs.
#include <windows.h>

#include "launch/launch.h"

int main() {
    char16_t target[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LAUNCH_DEMO_TARGET", reinterpret_cast<wchar_t*>(target), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) target[0] = 0;
    launch_tool(target);
    return 0;
}
