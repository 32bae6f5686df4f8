// Holds a file open without sharing while another program runs, so that nobody else can open it:
// what a user sees when the tool's file is still in use.
//
//   HOLDFILE_PATH   the file to hold (created empty when missing, its content kept otherwise)
//   HOLDFILE_RUN    the command line to run while the file is held
//
// holdfile opens the file, starts HOLDFILE_RUN, waits for that process to end, then closes the
// file. No timing is involved: the file is held for exactly the other program's whole run.
// It exits with that program's exit code, or 250 and up for failures of its own.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    static wchar_t path[32768], commandLine[32768];
    if (!GetEnvironmentVariableW(L"HOLDFILE_PATH", path, 32768)) return 250;
    if (!GetEnvironmentVariableW(L"HOLDFILE_RUN", commandLine, 32768)) return 250;

    // Share mode 0: every other open of the file fails with a sharing violation.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 251;

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child)) return 252;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exitCode = 253;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(file);
    return (int)exitCode;
}
