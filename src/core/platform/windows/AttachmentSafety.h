#pragma once

// What Windows knows of files that came from the internet, in plain C++ (no Qt): which types
// run code when opened, and the mark that makes the system warn before it runs one.

#include <string>
#include <string_view>

namespace windowsfacts {

// True for a file type that runs code when opened: Windows' own judgement where there is
// one (AssocIsDangerous), else a list of executables, installers, scripts, shell links and
// the like of every system. The extension without its dot, in any case.
bool runsCode(std::u16string_view extension);

// The text of a file's "Zone.Identifier" stream that marks it as downloaded from the
// internet, with the page that offered it and the file's own address (either may be empty).
std::string zoneIdentifier(std::string_view referrerUrl, std::string_view hostUrl);

// Writes that mark beside the file; true when done. Only Windows keeps it: elsewhere it does
// nothing and says false.
bool markAsDownloaded(const std::u16string& path, std::string_view referrerUrl, std::string_view hostUrl);

} // namespace windowsfacts
