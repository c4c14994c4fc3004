/*
 * Judges by its extension whether opening a file would run code, and attaches the mark Windows
 * keeps on downloads. runsCode lowers the extension, looks it up in a fixed list and, on Windows,
 * asks the shell about whatever the list lacks. markAsDownloaded takes its text from
 * zoneIdentifier and writes it to a named stream of the file. The two paths share no state and do
 * not call each other.
 */
#include "AttachmentSafety.h"

#include <algorithm>
#include <iterator>

#ifdef _WIN32
#include <windows.h>

#include <shlwapi.h>
#endif

namespace windowsfacts {

namespace {

// Opened by a double click, each of these runs something: programs and installers, scripts
// of every shell, shortcuts and internet shortcuts, help and control panel files, and their
// kin on other systems.
constexpr std::u16string_view codeRunningTypes[]{
    // Entries must be lower case and without a dot, because runsCode compares them exactly with
    // the lowered extension. The search is linear, so their order does not matter.
    u"ade",
    u"adp",
    u"apk",
    u"app",
    u"appimage",
    u"application",
    u"appref-ms",
    u"appx",
    u"appxbundle",
    u"asp",
    u"aspx",
    u"asx",
    u"bas",
    u"bat",
    u"bgi",
    u"cab",
    u"cer",
    u"chm",
    u"cmd",
    u"cnt",
    u"com",
    u"command",
    u"cpl",
    u"crt",
    u"csh",
    u"deb",
    u"der",
    u"desktop",
    u"diagcab",
    u"dll",
    u"dmg",
    u"exe",
    u"fxp",
    u"gadget",
    u"grp",
    u"hlp",
    u"hpj",
    u"hta",
    u"htc",
    u"inf",
    u"ins",
    u"iso",
    u"isp",
    u"its",
    u"jar",
    u"jnlp",
    u"js",
    u"jse",
    u"ksh",
    u"library-ms",
    u"lnk",
    u"mad",
    u"maf",
    u"mag",
    u"mam",
    u"maq",
    u"mar",
    u"mas",
    u"mat",
    u"mau",
    u"mav",
    u"maw",
    u"mcf",
    u"mda",
    u"mdb",
    u"mde",
    u"mdt",
    u"mdw",
    u"mdz",
    u"msc",
    u"msh",
    u"msh1",
    u"msh2",
    u"mshxml",
    u"msi",
    u"msix",
    u"msixbundle",
    u"msp",
    u"mst",
    u"msu",
    u"ocx",
    u"ops",
    u"osd",
    u"pcd",
    u"pif",
    u"pkg",
    u"pl",
    u"plg",
    u"prf",
    u"prg",
    u"ps1",
    u"ps1xml",
    u"ps2",
    u"ps2xml",
    u"psc1",
    u"psc2",
    u"psd1",
    u"psm1",
    u"py",
    u"pyc",
    u"pyw",
    u"reg",
    u"rpm",
    u"run",
    u"scf",
    u"scr",
    u"sct",
    u"search-ms",
    u"settingcontent-ms",
    u"sh",
    u"shb",
    u"shs",
    u"sys",
    u"url",
    u"vb",
    u"vbe",
    u"vbs",
    u"vhd",
    u"vhdx",
    u"website",
    u"ws",
    u"wsc",
    u"wsf",
    u"wsh",
    u"xbap",
    u"xll",
};

std::u16string lowered(std::u16string_view text) {
    std::u16string lower(text);
    // Only A to Z change, whatever the locale: "EXE" becomes "exe", and other characters stay as
    // they are.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; });
    return lower;
}

// A line of the stream holds one address: a line break inside one would add a line.
std::string oneLine(std::string_view text) {
    std::string line(text);
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }),
               line.end());
    return line;
}

} // namespace

bool runsCode(std::u16string_view extension) {
    const auto lower = lowered(extension);
    if (lower.empty())
        return false;
    // The list comes first, so the system's answer can add types on Windows but never take a
    // listed one away.
    if (std::find(std::begin(codeRunningTypes), std::end(codeRunningTypes), lower) !=
        std::end(codeRunningTypes))
        return true;
#ifdef _WIN32
    // AssocIsDangerous expects the leading dot, which callers leave out. wchar_t is 16 bits on
    // Windows, so copying unit by unit keeps the text intact.
    const std::wstring dotted = L"." + std::wstring(lower.cbegin(), lower.cend());
    return AssocIsDangerous(dotted.c_str()) != FALSE;
#else
    return false;
#endif
}

std::string zoneIdentifier(std::string_view referrerUrl, std::string_view hostUrl) {
    // Zone 3 is the internet zone.
    std::string text = "[ZoneTransfer]\r\nZoneId=3\r\n";
    // An empty address leaves its line out altogether, rather than writing a key without a value.
    if (!referrerUrl.empty())
        text += "ReferrerUrl=" + oneLine(referrerUrl) + "\r\n";
    if (!hostUrl.empty())
        text += "HostUrl=" + oneLine(hostUrl) + "\r\n";
    return text;
}

bool markAsDownloaded(const std::u16string& path, std::string_view referrerUrl, std::string_view hostUrl) {
#ifdef _WIN32
    // The colon names an alternate data stream of the file itself, so its contents stay unchanged.
    // On a file system without such streams the open fails and the result is false.
    const std::wstring stream = std::wstring(path.cbegin(), path.cend()) + L":Zone.Identifier";
    // CREATE_ALWAYS replaces an earlier mark instead of appending to it.
    const HANDLE file =
        CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const auto text = zoneIdentifier(referrerUrl, hostUrl);
    DWORD written = 0;
    // A short write counts as failure too, even when WriteFile itself succeeds.
    const bool ok =
        WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    return ok;
#else
    (void)path;
    (void)referrerUrl;
    (void)hostUrl;
    return false;
#endif
}

} // namespace windowsfacts
