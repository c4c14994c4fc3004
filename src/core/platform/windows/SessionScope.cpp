/*
 * Joins a base name, the session number and the user's SID into a pipe name, and hands the right
 * to take the foreground to the process serving a pipe; off Windows the base comes back unchanged
 * and nothing is handed over.
 */
#include "SessionScope.h"

#ifdef _WIN32
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <vector>
#endif

namespace windowsfacts {

#ifdef _WIN32

namespace {

std::u16string currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::unique_ptr<void, decltype(&CloseHandle)> closer(token, &CloseHandle);
    DWORD size = 0;
    // With no buffer this call fails but sets size to the bytes needed, which the second call then
    // fills.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    // The SID pointer leads into buffer, so buffer must outlive the conversion below.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text))
        return {};
    std::u16string sid(reinterpret_cast<const char16_t*>(text));
    LocalFree(text);
    return sid;
}

} // namespace

std::u16string sessionScopedName(std::u16string_view base) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    std::u16string name(base);
    name += u'-';
    for (const char c : std::to_string(session))
        name += char16_t(c);
    name += u'-';
    name += currentUserSid();
    return name;
}

bool allowPipeServerToTakeForeground(void* pipe) {
    ULONG server = 0;
    if (!pipe || !GetNamedPipeServerProcessId(static_cast<HANDLE>(pipe), &server) || server == 0)
        return false;
    // Windows grants this only while the calling process may itself take the foreground.
    return AllowSetForegroundWindow(server) != FALSE;
}

#else

std::u16string sessionScopedName(std::u16string_view base) {
    return std::u16string(base);
}

bool allowPipeServerToTakeForeground(void*) {
    return false;
}

#endif

} // namespace windowsfacts
