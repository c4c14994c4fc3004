#include "core/platform/CrashHandler.h"

#include <windows.h>

#include <dbghelp.h>

#include <cwchar>

namespace crashhandler {
namespace {

using MiniDumpWriter = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                     PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

wchar_t dumpPath[MAX_PATH];
MiniDumpWriter writeMiniDump = nullptr;

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
    const HANDLE file =
        ::CreateFileW(dumpPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION where{};
        where.ThreadId = ::GetCurrentThreadId();
        where.ExceptionPointers = exception;
        where.ClientPointers = FALSE;
        // The threads, their stacks and the modules: enough to see where it happened, and no
        // heap, where the merchant's data lies.
        writeMiniDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal, &where, nullptr,
                      nullptr);
        ::CloseHandle(file);
    }
    // The program ends here, with the exception's code, and without Windows Error Reporting's
    // dialog, which would offer to send the crash away.
    return EXCEPTION_EXECUTE_HANDLER;
}

bool widen(const char* utf8, wchar_t* out, int capacity) {
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, capacity) > 0;
}

} // namespace

bool install(const char* folder, const char* stem, const char*) {
    wchar_t wideFolder[MAX_PATH];
    wchar_t wideStem[MAX_PATH];
    if (!widen(folder, wideFolder, MAX_PATH) || !widen(stem, wideStem, MAX_PATH))
        return false;
    if (std::swprintf(dumpPath, MAX_PATH, L"%ls\\%ls.dmp", wideFolder, wideStem) < 0)
        return false;
    // Loaded now from the system folder: at the moment of the crash loading a library may not
    // work, and one beside the program must not be picked up instead.
    const HMODULE dbghelp = ::LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dbghelp)
        return false;
    writeMiniDump = reinterpret_cast<MiniDumpWriter>(
        reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    if (!writeMiniDump)
        return false;
    ::SetUnhandledExceptionFilter(onUnhandledException);
    return true;
}

const char* reportSuffix() {
    return ".dmp";
}

} // namespace crashhandler
