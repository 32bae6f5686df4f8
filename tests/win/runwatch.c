// Starts a program with an exact command line and watches it, and every process it starts, to
// the end; records and closes each message box they show on the way.
//
//   runwatch.exe <command-line file> <report file> [<application name>]
//
// The command line file holds the child's command line as UTF-8, taken whole (no line end is
// stripped), so tests can hand a program any text at all, which `wine prog args` can't: it
// re-quotes. Without an application name Windows takes the program from the command line's first
// token. The child runs in a job object; the watch ends when the job has no process of the run
// left, or after RUNWATCH_TIMEOUT_MS milliseconds (default 30000), when it ends them.
//
// Wine's desktop process is not one of the run's: the first program that needs a desktop window
// while none is running makes Wine start explorer.exe /desktop, which then belongs to that
// program's job, and lives on as long as any program of the prefix uses the desktop (other tests
// running beside this one). Waiting for it made a watch run out of time; ending it would take the
// desktop from those other programs. So it is neither waited for nor ended, and the job does not
// kill what is left in it when it closes.
//
// The report (UTF-8 lines, tab-separated fields, text escaped as in record_text.h):
//   started 1            or   started 0 <GetLastError>
//   box ...              one line per message box (box_probe.h)
//   timeout              only when the watch ran out of time
//   exit <exit code of the started process>
//   processes <number of processes that ran in the job>
//   end
// runwatch itself exits with the child's exit code, or 250 and up for failures of its own.
#include "box_probe.h"

#include <shellapi.h>
#include <stdlib.h>

static DWORD timeout_ms(void) {
    wchar_t value[32];
    if (!GetEnvironmentVariableW(L"RUNWATCH_TIMEOUT_MS", value, 32)) return 30000;
    return (DWORD)wcstoul(value, NULL, 10);
}

enum { MAX_WATCHED = 64 };

typedef struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[MAX_WATCHED];
} JobProcesses;

static BOOL is_wine_desktop_process(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return FALSE;
    wchar_t image[MAX_PATH], expected[MAX_PATH];
    DWORD size = MAX_PATH;
    BOOL known = QueryFullProcessImageNameW(process, 0, image, &size);
    CloseHandle(process);
    UINT windows = GetWindowsDirectoryW(expected, MAX_PATH - 32);
    if (!known || !windows) return FALSE;
    lstrcatW(expected, L"\\system32\\explorer.exe");
    return lstrcmpiW(image, expected) == 0;
}

// The processes of the run in the job (Wine's desktop process left out), at most MAX_WATCHED.
static DWORD run_processes(HANDLE job, DWORD* pids) {
    JobProcesses processes = {0};
    processes.list.NumberOfAssignedProcesses = MAX_WATCHED;
    QueryInformationJobObject(job, JobObjectBasicProcessIdList, &processes, sizeof processes, NULL);
    DWORD count = 0;
    for (DWORD i = 0; i < processes.list.NumberOfProcessIdsInList && i < MAX_WATCHED; ++i) {
        DWORD pid = (DWORD)processes.list.ProcessIdList[i];
        if (!is_wine_desktop_process(pid)) pids[count++] = pid;
    }
    return count;
}

static void end_run_processes(HANDLE job) {
    DWORD pids[MAX_WATCHED];
    DWORD count = run_processes(job, pids);
    for (DWORD i = 0; i < count; ++i) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pids[i]);
        if (!process) continue;
        TerminateProcess(process, 251);
        CloseHandle(process);
    }
}

static JOBOBJECT_BASIC_ACCOUNTING_INFORMATION job_accounting(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {0};
    QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, NULL);
    return info;
}

// Waits until the run's processes have ended, closing boxes meanwhile; FALSE when time ran out.
static BOOL watch_until_empty(HANDLE job, TextBuffer* report) {
    DWORD start = GetTickCount(), limit = timeout_ms();
    DWORD pids[MAX_WATCHED];
    for (;;) {
        close_new_boxes(job, report);
        if (run_processes(job, pids) == 0) return TRUE;
        if (GetTickCount() - start > limit) return FALSE;
        Sleep(20);
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) return 254;
    wchar_t* commandLine = read_utf8_file(argv[1]);
    if (!commandLine) return 253;
    const wchar_t* applicationName = argc > 3 ? argv[3] : NULL;

    HANDLE job = CreateJobObjectW(NULL, NULL);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {0};
    TextBuffer report = {0};
    DWORD exitCode = 252;
    // Suspended until it is in the job, so that nothing it starts escapes the watch.
    if (!CreateProcessW(applicationName, commandLine, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &startup,
                        &child)) {
        text_append_ascii(&report, "started 0 ");
        text_append_number(&report, GetLastError());
        text_append_ascii(&report, "\n");
    } else {
        text_append_ascii(&report, "started 1\n");
        AssignProcessToJobObject(job, child.hProcess);
        ResumeThread(child.hThread);
        if (!watch_until_empty(job, &report)) {
            text_append_ascii(&report, "timeout\n");
            end_run_processes(job);
            WaitForSingleObject(child.hProcess, 5000);
        }
        GetExitCodeProcess(child.hProcess, &exitCode);
        text_append_ascii(&report, "exit ");
        text_append_number(&report, exitCode);
        text_append_ascii(&report, "\nprocesses ");
        text_append_number(&report, job_accounting(job).TotalProcesses);
        text_append_ascii(&report, "\n");
    }
    text_append_ascii(&report, "end\n");
    DeleteFileW(argv[2]);
    return text_append_to_file(&report, argv[2]) ? (int)exitCode : 255;
}
