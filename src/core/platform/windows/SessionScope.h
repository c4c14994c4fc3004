#pragma once

// What keeps one user's copies of the app to themselves on Windows, in plain C++ (no Qt).

#include <string>
#include <string_view>

namespace windowsfacts {

// A name for a pipe that only this user's copies in this logon session meet:
// "<base>-<session id>-<user's SID>". Another user, or the same user in another session,
// computes another name. Elsewhere, base as it is.
std::u16string sessionScopedName(std::u16string_view base);

// Lets the process at the server end of this connected pipe (a HANDLE) take the foreground,
// and no other process; false when it cannot be told. Elsewhere it does nothing.
bool allowPipeServerToTakeForeground(void* pipe);

} // namespace windowsfacts
