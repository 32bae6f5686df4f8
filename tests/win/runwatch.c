// Starts a program with an exact command line and watches it, and every process it starts, to
// the end; records and closes each message box they show on the way.
//
//   runwatch.exe <command-line file> <report file> [<application name>]
//
// The command line file holds the child's command line as UTF-8, taken whole (no line end is
// stripped), so tests can hand a program any text at all, which `wine prog args` can't: it
// re-quotes. Without an application name Windows takes the program from the command line's first
// token. The child runs in a job object; the watch ends when the job has no process left, or
// after RUNWATCH_TIMEOUT_MS milliseconds (default 30000), when it ends the whole job.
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

static HANDLE create_kill_on_close_job(void) {
    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {0};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

static JOBOBJECT_BASIC_ACCOUNTING_INFORMATION job_accounting(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {0};
    QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, NULL);
    return info;
}

// Waits until the job is empty, closing boxes meanwhile; FALSE when time ran out.
static BOOL watch_until_empty(HANDLE job, TextBuffer* report) {
    DWORD start = GetTickCount(), limit = timeout_ms();
    for (;;) {
        close_new_boxes(job, report);
        if (job_accounting(job).ActiveProcesses == 0) return TRUE;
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

    HANDLE job = create_kill_on_close_job();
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
            TerminateJobObject(job, 251);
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
