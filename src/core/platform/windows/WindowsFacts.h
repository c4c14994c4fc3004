#pragma once

// The Windows facts that the device identity is gathered from, as a small interface in
// plain C++ (no Qt): the Win32 reader must also build with mingw-w64 on its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace windowsfacts {

// A Windows error code (a Win32 error or an LSTATUS); 0 is success.
using ErrorCode = std::uint32_t;

// Registry value types, as winnt.h numbers them.
inline constexpr std::uint32_t regNone = 0;
inline constexpr std::uint32_t regSz = 1;
inline constexpr std::uint32_t regExpandSz = 2;
inline constexpr std::uint32_t regBinary = 3;
inline constexpr std::uint32_t regDword = 4;
inline constexpr std::uint32_t regLink = 6;
inline constexpr std::uint32_t regMultiSz = 7;
inline constexpr std::uint32_t regQword = 11;

// A value, or the error code that took its place. A failure always has a non-zero code.
template <typename T> struct Outcome {
    ErrorCode error = 0;
    T value{};

    bool ok() const { return error == 0; }
};

// A registry value as stored: its type and its raw bytes.
struct RegistryValue {
    std::uint32_t type = regNone;
    std::vector<std::uint8_t> data;
};

// An open registry key; closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    virtual Outcome<RegistryValue> readValue(const std::u16string& name) = 0;
};

struct OsVersion {
    std::uint32_t buildNumber = 0;
    std::uint32_t productType = 0;
};

class WindowsFacts {
public:
    virtual ~WindowsFacts() = default;

    // A key under HKEY_LOCAL_MACHINE, opened for reading.
    virtual Outcome<std::unique_ptr<RegistryKey>> openKey(const std::u16string& path) = 0;
    // Logical processors.
    virtual std::uint32_t processorCount() = 0;
    // What RtlGetVersion reports: the build number and the product type (1 workstation,
    // 2 domain controller, 3 server).
    virtual OsVersion rtlVersion() = 0;
    // The fully qualified DNS name of the computer.
    virtual Outcome<std::u16string> computerName() = 0;
    // The account name of the user running the program.
    virtual Outcome<std::u16string> userName() = 0;
};

// The text of a registry value: only REG_SZ, REG_EXPAND_SZ (unexpanded) and REG_LINK hold
// one. The UTF-16LE data ends at its first NUL, or at its end when it has none; an odd
// last byte is not part of any character.
std::optional<std::u16string> registryText(const RegistryValue& value);

// Where the device identifier is kept: the value "MachineId" of this key.
inline const std::u16string sqmClientKeyPath = u"SOFTWARE\\Microsoft\\SQMClient";

struct MachineId {
    // Empty when the value is missing, unreadable or not a string, or the key is missing.
    std::u16string text;
    // Some Windows installations have no such key; the caller says so once.
    bool keyMissing = false;
};

// The device identifier. Fails only when the key exists but cannot be opened, with the
// error code of that.
Outcome<MachineId> readMachineId(WindowsFacts& facts);

} // namespace windowsfacts
