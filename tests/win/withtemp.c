// Runs a program with another temporary directory. Wine takes TMP and TEMP of a program started
// from Linux from the prefix's registry, not from the Linux environment, so a test can't hand
// them over directly; a child of this program inherits what it sets here.
//
//   WITHTEMP_DIR   the value for TMP and TEMP
//   WITHTEMP_RUN   the command line to run with them, taken exactly
//
// withtemp waits for that program to end and exits with its exit code, or 250 and up for
// failures of its own.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    static wchar_t dir[32768], commandLine[32768];
    if (!GetEnvironmentVariableW(L"WITHTEMP_DIR", dir, 32768)) return 250;
    if (!GetEnvironmentVariableW(L"WITHTEMP_RUN", commandLine, 32768)) return 250;
    if (!SetEnvironmentVariableW(L"TMP", dir) || !SetEnvironmentVariableW(L"TEMP", dir)) return 251;
    SetEnvironmentVariableW(L"WITHTEMP_RUN", NULL);

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {0};
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child)) return 252;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exitCode = 253;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return (int)exitCode;
}
