// The image's own start-up and the few C runtime routines it needs: the image links no C
// runtime library, so that it imports from KERNEL32 and USER32 alone.
#include <windows.h>

extern "C" {

int main();

// Buffer-overrun checks (-fstack-protector-strong) compare against this value. It starts at the
// value Windows recognises as not yet set, so the loader randomises it where it can; the start-up
// mixes in more entropy before any checked function runs.
uintptr_t __stack_chk_guard = 0xBB40E64E;

__attribute__((noreturn)) void __stack_chk_fail() {
    // A smashed stack: end at once, running nothing else of this process.
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_unreachable();
}

// Clang's MinGW target calls this from main to run constructors; the launcher has none.
void __main() {}

// What zlib's inflate needs.
void* malloc(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void free(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void* memcpy(void* destination, const void* source, size_t bytes) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    while (bytes-- != 0) *to++ = *from++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t bytes) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    if (to < from) return memcpy(destination, source, bytes);
    while (bytes-- != 0) to[bytes] = from[bytes];
    return destination;
}

void* memset(void* destination, int value, size_t bytes) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    while (bytes-- != 0) *to++ = static_cast<unsigned char>(value);
    return destination;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// The stack probe that functions with frames over a page call first (EAX: the frame's size).
// Windows commits the stack one guard page at a time, so every page of a large frame is touched
// from the top down before the stack pointer moves past it.
__asm__(
    ".text\n"
    ".globl __alloca\n"
    "__alloca:\n"
    "    pushl %ecx\n"
    "    leal 8(%esp), %ecx\n"  // the caller's stack pointer before the call
    "1:  cmpl $0x1000, %eax\n"
    "    jb 2f\n"
    "    subl $0x1000, %ecx\n"
    "    testl %eax, (%ecx)\n"  // touch the next page down
    "    subl $0x1000, %eax\n"
    "    jmp 1b\n"
    "2:  subl %eax, %ecx\n"
    "    testl %eax, (%ecx)\n"
    "    movl %esp, %eax\n"
    "    movl %ecx, %esp\n"    // the frame is allocated
    "    movl (%eax), %ecx\n"  // restore ECX
    "    pushl 4(%eax)\n"      // the return address, on the new stack
    "    ret\n");

// The one registered exception handler. The launcher raises and handles no exceptions; a
// non-empty table of safe handlers keeps the image's SafeSEH marking (rather than "no SEH"), so
// the system refuses any handler that isn't in the table.
EXCEPTION_DISPOSITION __cdecl launcher_exception_handler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}
__asm__(".safeseh _launcher_exception_handler\n");

// The load configuration, which names the buffer-overrun cookie and the safe handler table. The
// linker fills the directory entry from this symbol and takes its size from Size.
struct LoadConfig32 {
    DWORD Size;
    DWORD TimeDateStamp;
    WORD MajorVersion, MinorVersion;
    DWORD GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout;
    DWORD DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold, LockPrefixTable;
    DWORD MaximumAllocationSize, VirtualMemoryThreshold, ProcessHeapFlags, ProcessAffinityMask;
    WORD CSDVersion, Reserved1;
    DWORD EditList;
    DWORD SecurityCookie;
    DWORD SEHandlerTable;
    DWORD SEHandlerCount;
};
extern const DWORD __safe_se_handler_table[];  // both defined by the linker
extern const BYTE __safe_se_handler_count;
extern const LoadConfig32 _load_config_used;
__attribute__((used)) const LoadConfig32 _load_config_used = {
    sizeof(LoadConfig32),
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    reinterpret_cast<DWORD>(&__stack_chk_guard),
    reinterpret_cast<DWORD>(__safe_se_handler_table),
    reinterpret_cast<DWORD>(&__safe_se_handler_count),
};

__attribute__((no_stack_protector)) static void seed_stack_guard() {
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    uintptr_t entropy = static_cast<uintptr_t>(counter.LowPart) ^ static_cast<uintptr_t>(counter.HighPart) ^
                        GetCurrentProcessId() << 16 ^ GetCurrentThreadId() ^ GetTickCount() ^
                        reinterpret_cast<uintptr_t>(&counter);
    __stack_chk_guard ^= entropy;
    if (__stack_chk_guard == 0) __stack_chk_guard = 0xBB40E64E;
}

__attribute__((no_stack_protector, noreturn)) void launcher_start() {
    seed_stack_guard();
    ExitProcess(static_cast<UINT>(main()));
}

}  // extern "C"
