#include "Win32WindowsFacts.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace windowsfacts {

namespace {

static_assert(sizeof(OSVERSIONINFOEXW) == 284, "RtlGetVersion is handed the extended record");

constexpr DWORD userNameCapacity = 257; // UNLEN characters and the terminating NUL

std::wstring toWide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string fromWide(const wchar_t* text, std::size_t length) {
    return std::u16string(text, text + length);
}

// A failing call that left no error code still has to read as a failure.
ErrorCode lastError() {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

ErrorCode asError(LSTATUS status) {
    return status != ERROR_SUCCESS ? static_cast<ErrorCode>(status) : ERROR_GEN_FAILURE;
}

class Win32RegistryKey : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key)
        : m_key(key) {}
    ~Win32RegistryKey() override { RegCloseKey(m_key); }
    Win32RegistryKey(const Win32RegistryKey&) = delete;
    Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

    Outcome<RegistryValue> readValue(const std::u16string& name) override {
        const std::wstring wideName = toWide(name);
        // Any type, and REG_EXPAND_SZ as stored: environment references stay unexpanded.
        const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
        DWORD type = REG_NONE;
        DWORD size = 0;
        LSTATUS status = RegGetValueW(m_key, nullptr, wideName.c_str(), flags, &type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            return {asError(status), {}};
        RegistryValue value;
        value.data.resize(size);
        if (size > 0) {
            status = RegGetValueW(m_key, nullptr, wideName.c_str(), flags, &type, value.data.data(), &size);
            if (status != ERROR_SUCCESS)
                return {asError(status), {}};
            value.data.resize(size);
        }
        value.type = type;
        return {0, std::move(value)};
    }

private:
    HKEY m_key;
};

using RtlGetVersionFunction = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);

} // namespace

Outcome<std::unique_ptr<RegistryKey>> Win32WindowsFacts::openKey(const std::u16string& path) {
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(path).c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return {asError(status), nullptr};
    return {0, std::make_unique<Win32RegistryKey>(key)};
}

std::uint32_t Win32WindowsFacts::processorCount() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

OsVersion Win32WindowsFacts::rtlVersion() {
    // RtlGetVersion, unlike GetVersionEx, is not subject to the manifest-based version lie.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return {};
    const FARPROC procedure = GetProcAddress(ntdll, "RtlGetVersion");
    if (!procedure)
        return {};
    // Through void(*)(): the one function pointer type that converts without a warning.
    const auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)()>(procedure));
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)) != 0)
        return {};
    return {info.dwBuildNumber, info.wProductType};
}

Outcome<std::u16string> Win32WindowsFacts::computerName() {
    DWORD length = 0;
    // Without a buffer the call fails and reports the length needed, NUL included.
    if (!GetComputerNameExW(ComputerNameDnsFullyQualified, nullptr, &length)) {
        const ErrorCode error = lastError();
        if (error != ERROR_MORE_DATA)
            return {error, {}};
    }
    std::vector<wchar_t> buffer(length > 0 ? length : 1);
    length = static_cast<DWORD>(buffer.size());
    if (!GetComputerNameExW(ComputerNameDnsFullyQualified, buffer.data(), &length))
        return {lastError(), {}};
    // On success the length excludes the NUL.
    return {0, fromWide(buffer.data(), length)};
}

Outcome<std::u16string> Win32WindowsFacts::userName() {
    std::vector<wchar_t> buffer(userNameCapacity);
    DWORD length = userNameCapacity;
    if (!GetUserNameW(buffer.data(), &length))
        return {lastError(), {}};
    // Here the length counts the NUL.
    return {0, fromWide(buffer.data(), length > 0 ? length - 1 : 0)};
}

} // namespace windowsfacts
