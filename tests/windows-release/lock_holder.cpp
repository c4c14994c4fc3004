// Stands in for merchant-desk.exe in the installer test (installer-under-wine.sh): takes the
// app's single-instance lock file the way Qt's QLockFile does on Windows, open and shared for
// reading only, so that nobody can delete it, and keeps it until the process is killed.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
    wchar_t roaming[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", roaming, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    std::wstring folder = std::wstring(roaming) + L"\\MerchantDesk";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\MerchantDesk";
    CreateDirectoryW(folder.c_str(), nullptr);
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
    Sleep(INFINITE);
    return 0;
}
