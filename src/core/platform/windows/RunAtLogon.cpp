/*
 * Writes, reads and removes one named value under the current user's Run key. Each call opens the
 * key afresh and keeps no handle, so calls need no set order. Text crosses between char16_t and
 * wchar_t unit by unit, which works because both are 16 bits on Windows.
 */
#include "RunAtLogon.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace runatlogon {

namespace {

constexpr wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring toWide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

ErrorCode asError(LSTATUS status) {
    return static_cast<ErrorCode>(status);
}

} // namespace

std::u16string commandLine(const std::u16string& program, const std::u16string& argument) {
    return u"\"" + program + u"\" " + argument;
}

ErrorCode write(const std::u16string& name, const std::u16string& command) {
    HKEY key = nullptr;
    // The key exists on every installation; made here should a tidy-up tool have removed it.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, runKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return asError(status);
    const std::wstring wideName = toWide(name);
    const std::wstring wideCommand = toWide(command);
    // The size counts the terminating NUL.
    status =
        RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wideCommand.c_str()),
                       static_cast<DWORD>((wideCommand.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return asError(status);
}

std::optional<std::u16string> read(const std::u16string& name) {
    const std::wstring wideName = toWide(name);
    DWORD size = 0;
    // Without a buffer this only asks for the size in bytes; the flag refuses a value that is not
    // REG_SZ.
    if (RegGetValueW(HKEY_CURRENT_USER, runKey, wideName.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // One unit more than reported: 22 bytes give a buffer of 12 units, passed on as 24 bytes.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // A value that grew past the buffer since the first call fails here and reads as absent.
    if (RegGetValueW(HKEY_CURRENT_USER, runKey, wideName.c_str(), RRF_RT_REG_SZ, nullptr, text.data(),
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    // RegGetValueW ends the text with a NUL and counts it in size.
    text.resize(size / sizeof(wchar_t));
    // Drops that NUL and any others stored at the end.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return std::u16string(text.begin(), text.end());
}

ErrorCode remove(const std::u16string& name) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_SET_VALUE, &key);
    // Without the key there is no value to remove, so this is success.
    if (status == ERROR_FILE_NOT_FOUND)
        return 0;
    if (status != ERROR_SUCCESS)
        return asError(status);
    status = RegDeleteValueW(key, toWide(name).c_str());
    RegCloseKey(key);
    return status == ERROR_FILE_NOT_FOUND ? 0 : asError(status);
}

} // namespace runatlogon
