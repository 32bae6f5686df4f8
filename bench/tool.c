// The stand-in tool that the benchmark's packs carry as their main executable. It does nothing
// but say "I have started": it sets the named event that the timing starter waits on, then ends.
// No C runtime, kernel32 only, so that its own start costs Wine as little as a program can.
//
// Built with -DWITH_LAUNCHER_IMPORTS it also imports what the launcher imports from USER32
// (without calling it): started directly, it shows what loading that library costs a process
// under Wine, apart from anything the launcher does.
#include <windows.h>
#ifdef WITH_LAUNCHER_IMPORTS
void* volatile g_keep_imports[] = {(void*)MessageBoxW, (void*)wsprintfW};
#endif

void tool_start(void) {
    HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\QuorvelBenchToolStarted");
    if (started) {
        SetEvent(started);
        CloseHandle(started);
    }
    ExitProcess(0);
}
