// Stands in for merchant-desk.exe in the installer test (installer-under-wine.sh): takes the
// app's single-instance lock file the way Qt's QLockFile does on Windows, open and shared for
// reading only, so that nobody can delete it, and keeps it until the process is killed or, with
// --until FILE, until that file exists (an app that ends for its update). Each start adds a
// line to starts.log beside the lock, so that the test can tell the installer started it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t* argv[]) {
    wchar_t roaming[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", roaming, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    std::wstring folder = std::wstring(roaming) + L"\\MerchantDesk";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\MerchantDesk";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring starts = folder + L"\\starts.log";
    HANDLE log = CreateFileW(starts.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
        DWORD logged = 0;
        WriteFile(log, "started\n", 8, &logged, nullptr);
        CloseHandle(log);
    }
    const std::wstring lock = folder + L"\\merchant-desk.lock";
    HANDLE file = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const char content[] = "1\nmerchant-desk\nhost\n";
    DWORD written = 0;
    WriteFile(file, content, sizeof content - 1, &written, nullptr);
    std::printf("holding\n");
    std::fflush(stdout);
    if (argc == 3 && std::wstring(argv[1]) == L"--until") {
        while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES)
            Sleep(100);
        // Qt removes its lock file as the app ends.
        CloseHandle(file);
        DeleteFileW(lock.c_str());
        return 0;
    }
    Sleep(INFINITE);
    return 0;
}
