#pragma once

// What writes a crash report at the moment of a crash, in plain C++ (no Qt): the Windows one
// also builds with mingw-w64 on its own, and neither may do more than the moment allows.
//   Windows: an unhandled-exception filter writes a minidump (<stem>.dmp).
//   Elsewhere: a signal handler writes the signal and a backtrace (<stem>.txt); it only
//   makes async-signal-safe calls.
// Nothing is sent anywhere.
namespace crashhandler {

// Installs the handler. folder must exist; the report's file is folder/<stem> with the suffix
// above, fixed now, since nothing may be made up at the moment of the crash. header is the
// first line of a text report (which program, which version). False when it cannot be
// installed.
bool install(const char* folder, const char* stem, const char* header);

// The suffix of the reports this platform writes: ".dmp" or ".txt".
const char* reportSuffix();

} // namespace crashhandler
