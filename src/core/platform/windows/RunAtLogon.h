#pragma once

// Starting with the computer on Windows: a value of the user's Run key
// (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run), which Windows runs at each
// logon of that user. Plain C++ (no Qt), so that it also cross-builds with mingw-w64 and runs
// under wine.

#include <cstdint>
#include <optional>
#include <string>

namespace runatlogon {

// A Windows error code; 0 is success.
using ErrorCode = std::uint32_t;

// The command line Windows runs: the program's path in quotes (a path may hold spaces, and
// never a quote), then the argument, which holds neither spaces nor quotes.
std::u16string commandLine(const std::u16string& program, const std::u16string& argument);

// Writes (or replaces) the value name with command, as REG_SZ.
ErrorCode write(const std::u16string& name, const std::u16string& command);
// The value's text; nothing when there is no such value or it is not text.
std::optional<std::u16string> read(const std::u16string& name);
// Removes the value; a value that is not there is no failure.
ErrorCode remove(const std::u16string& name);

} // namespace runatlogon
