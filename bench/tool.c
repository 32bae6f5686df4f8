// The stand-in tool that the benchmark's packs carry as their main executable. It does nothing
// but say "I have started": it sets the named event that the timing starter waits on, then ends.
// No C runtime, kernel32 only, so that its own start costs Wine as little as a program can.
#include <windows.h>

void tool_start(void) {
  HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\QuorvelBenchToolStarted");
  if (started) {
    SetEvent(started);
    CloseHandle(started);
  }
  ExitProcess(0);
}
