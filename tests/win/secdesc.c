// Prints the security descriptors of files and folders, as SDDL, for the tests to compare:
//   secdesc.exe <out file> <path> [<path> ...]
// Appends to the out file, as escaped UTF-8 lines:
//   user <string SID of this process's token user>
//   sd <path> <TAB> <SDDL of owner, group and DACL>     (or: <path> <TAB> error <GetLastError>)
//   end
// With SECDESC_SET holding an SDDL text, that descriptor (owner and DACL) is first applied to each
// path: a probe of whether the file system keeps what is set.
#include "record_text.h"

#include <sddl.h>
#include <shellapi.h>

static const SECURITY_INFORMATION kWanted =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

static void append_error(TextBuffer* record, DWORD code) {
    text_append_ascii(record, "error ");
    text_append_number(record, code);
}

static void append_user(TextBuffer* record) {
    text_append_ascii(record, "user ");
    HANDLE token = NULL;
    DWORD user[128];  // TOKEN_USER and the SID behind it
    DWORD size = 0;
    LPWSTR sid = NULL;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, user, sizeof(user), &size) &&
        ConvertSidToStringSidW(((TOKEN_USER*)user)->User.Sid, &sid)) {
        text_append_escaped(record, sid);
        LocalFree(sid);
    } else {
        append_error(record, GetLastError());
    }
    if (token) CloseHandle(token);
    text_append_ascii(record, "\n");
}

static void apply_descriptor(const wchar_t* path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, NULL)) return;
    SetFileSecurityW(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
}

static void append_descriptor(TextBuffer* record, const wchar_t* path) {
    text_append_ascii(record, "sd ");
    text_append_escaped(record, path);
    text_append_ascii(record, "\t");
    DWORD size = 0;
    GetFileSecurityW(path, kWanted, NULL, 0, &size);
    PSECURITY_DESCRIPTOR descriptor = size ? LocalAlloc(LPTR, size) : NULL;
    LPWSTR sddl = NULL;
    if (descriptor && GetFileSecurityW(path, kWanted, descriptor, size, &size) &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kWanted, &sddl, NULL)) {
        text_append_escaped(record, sddl);
        LocalFree(sddl);
    } else {
        append_error(record, GetLastError());
    }
    if (descriptor) LocalFree(descriptor);
    text_append_ascii(record, "\n");
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) return 2;
    TextBuffer record = {0};
    append_user(&record);
    static wchar_t applied[4096];
    BOOL apply = GetEnvironmentVariableW(L"SECDESC_SET", applied, 4096) != 0;
    for (int i = 2; i < argc; ++i) {
        if (apply) apply_descriptor(argv[i], applied);
        append_descriptor(&record, argv[i]);
    }
    text_append_ascii(&record, "end\n");
    return text_append_to_file(&record, argv[1]) ? 0 : 3;
}
