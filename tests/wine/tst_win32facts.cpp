// The Win32 facts reader against a real Windows API: wine's, in a throwaway prefix made by
// run.sh. The program writes the registry keys and values it then reads back, and changes
// the prefix's Windows version, so never run it in a prefix you keep.
//
//   tst_win32facts.exe --user NAME --host NAME --over-long-user-outcome TEXT
//       NAME: the account name wine runs as (its USER) and the Linux host name; TEXT: what
//       --report-user printed in a run whose account name is 257 characters long.
//   tst_win32facts.exe --report-user      prints "ok NAME" or "error CODE"
//   tst_win32facts.exe --report-version   prints "BUILD PRODUCTTYPE"
//
// One line per check (PASS, FAIL with what was seen, or SKIP with why), then
// "N passed, N failed". The exit status is 1 when a check failed.

#include "core/platform/windows/Win32WindowsFacts.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define SECURITY_WIN32
#include <windows.h>

#include <secext.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace windowsfacts;

namespace {

// Parent of the test's own keys. wmain deletes this path with everything below it at the end, so
// any further scratch key belongs under it.
const std::wstring testKeyPath = L"SOFTWARE\\MerchantDeskTest";
const std::wstring valuesKeyPath = testKeyPath + L"\\Values";
// A key Windows itself uses, not a scratch one: checkSqmClientKey deletes it with all it holds and
// then builds it up again.
const std::wstring sqmClientPath = L"SOFTWARE\\Microsoft\\SQMClient";
const std::wstring currentVersionPath = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const std::wstring productOptionsPath = L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";

// Changed by check() alone. A skipped check adds to neither, and failed decides the exit status.
int passed = 0;
int failed = 0;

// Copies unit by unit, which is lossless because wchar_t has 16 bits on Windows: a character
// outside the BMP stays the same surrogate pair.
std::u16string u16(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

std::wstring wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

// The first call measures and the second fills a string of just that size. The length is passed
// explicitly, so a NUL inside the text is converted like any other character and no terminator is
// counted.
std::string utf8(const std::wstring& text) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text must not reach it or it
    // would be reported as invalid.
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // With WC_ERR_INVALID_CHARS a lone surrogate makes the call return 0 instead of quietly
    // becoming a replacement character.
    if (size <= 0)
        return "<not valid UTF-16>";
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        result.data(), size, nullptr, nullptr);
    return result;
}

std::string utf8(const std::u16string& text) {
    return utf8(wide(text));
}

// The limit counts bytes. It keeps a mismatch in the 40 KB registry case from flooding the log.
std::string shortened(std::string text) {
    return text.size() > 120 ? text.substr(0, 120) + "..." : text;
}

// What was seen is printed for a failure only, so callers can pass it whatever the result.
void check(const char* name, bool ok, const std::string& seen = {}) {
    if (ok) {
        ++passed;
        std::printf("PASS %s\n", name);
    } else {
        ++failed;
        std::printf("FAIL %s%s%s\n", name, seen.empty() ? "" : ": ", shortened(seen).c_str());
    }
    // Output to a pipe or file is buffered; without the flush, a crash in a later check would take
    // the lines before it along.
    std::fflush(stdout);
}

void skip(const char* name, const std::string& why) {
    std::printf("SKIP %s: %s\n", name, why.c_str());
    std::fflush(stdout);
}

// Control characters, NUL above all, shown as escapes so that the line stays one line.
std::string visible(const std::u16string& text) {
    // Ordinary units are gathered in run and converted together, not one by one: U+1F600 is two
    // surrogates, and either of them alone would be invalid UTF-16 to utf8().
    std::string result;
    std::u16string run;
    for (const char16_t unit : text) {
        if (unit >= 0x20) {
            run.push_back(unit);
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(unit));
        result += utf8(run) + escape;
        run.clear();
    }
    return result + utf8(run);
}

// Builds the "seen" text of a failed check. The error code comes first because the value means
// something only when the read succeeded; "no text" marks a type that registryText turns down.
std::string describe(const Outcome<RegistryValue>& read) {
    if (!read.ok())
        return "error " + std::to_string(read.error);
    const auto text = registryText(read.value);
    return "type " + std::to_string(read.value.type) + ", " +
           (text ? "text \"" + visible(*text) + "\"" : std::string("no text"));
}

// Low byte first, the order in which the registry holds UTF-16 on Windows: u"01" becomes 30 00 31
// 00. Those four bytes are also the size of a REG_DWORD, which some cases make use of.
std::vector<std::uint8_t> bytesOf(const std::u16string& text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// RegSetValueExW stores the bytes as given, so the terminating NUL has to be part of the data:
// u"2009" becomes ten bytes.
std::vector<std::uint8_t> terminated(const std::u16string& text) {
    return bytesOf(text + u'\0');
}

// Keys written through the Win32 API, as an installer or Windows itself would.
class WritableKey {
public:
    // Opens the key if it exists and otherwise creates it, missing parents included. A failure is
    // kept in status, which set() then returns, so a caller may check the writes alone.
    explicit WritableKey(const std::wstring& path) {
        status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
    }
    ~WritableKey() {
        if (status == ERROR_SUCCESS)
            RegCloseKey(key);
    }
    // A copy would hold the same handle, and both destructors would close it.
    WritableKey(const WritableKey&) = delete;
    WritableKey& operator=(const WritableKey&) = delete;

    // Type and bytes go in unchecked. That lets the cases store what a well-behaved program would
    // not: text without a NUL, half a character, or UTF-16 under a binary type.
    LSTATUS set(const std::wstring& name, DWORD type, const std::vector<std::uint8_t>& data) {
        if (status != ERROR_SUCCESS)
            return status;
        return RegSetValueExW(key, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                              static_cast<DWORD>(data.size()));
    }
    LSTATUS setText(const std::wstring& name, const std::wstring& text) {
        return set(name, REG_SZ, terminated(u16(text)));
    }

    LSTATUS status = ERROR_SUCCESS;

private:
    HKEY key = nullptr;
};

// The key with everything below it; one that is already gone is no failure.
LSTATUS deleteKeyTree(const std::wstring& path) {
    // If the first call has already taken the key itself, RegDeleteKeyW answers
    // ERROR_FILE_NOT_FOUND, which the last line counts as success, just as for a key that was
    // never there.
    LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    if (status == ERROR_SUCCESS)
        status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

std::wstring environmentVariable(const wchar_t* name) {
    // 32768 characters hold the longest value Windows allows with its terminator. A variable that
    // is not set gives length 0, so it reads as empty text, the same as an empty one.
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), length < buffer.size() ? length : 0);
}

// Runs this program again with the given arguments and yields its exit status and output.
struct ChildRun {
    DWORD exitCode = 0;
    std::string output;
};

// Yields nothing when the pipe or the process cannot be created. A child that starts and then
// fails still yields a result, with its exit code and whatever it printed, error output included.
std::optional<ChildRun> runSelf(const std::wstring& arguments) {
    // TRUE makes both pipe handles inheritable, which the child needs for its standard output.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return std::nullopt;
    // The child has no use for the read end, so that one is taken out of the inheritance again.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Quoted because the path may contain blanks. The string is not const, since CreateProcessW
    // may write into the command line it is given.
    std::wstring commandLine = L"\"" + std::wstring(path) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(path, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // Our copy of the write end must go, or the read below never sees the end of the output.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return std::nullopt;
    }
    ChildRun run;
    char chunk[4096];
    DWORD got = 0;
    // Reading comes before waiting. A child that fills the pipe blocks until someone reads, so
    // waiting for its exit first could leave both processes stuck. The loop ends once the last
    // write handle is closed.
    while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        run.output.append(chunk, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    // Drops the line end, so that "19045 1\n" compares equal to the expected "19045 1".
    while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r'))
        run.output.pop_back();
    return run;
}

// --- Registry reading rules ------------------------------------------------------------------

struct ValueCase {
    // One registry value as it is written and the text it should read back as; check is the name
    // printed on the result line.
    const char* check;
    const wchar_t* name;
    DWORD type;
    std::vector<std::uint8_t> data;
    std::optional<std::u16string> text; // none: the value counts as missing
};

std::vector<ValueCase> valueCases() {
    std::u16string longText;
    const std::u16string pattern = u"0123456789 abcdef \u00c4\u00d6\u00dc \u6771\u4eac \U0001F600;";
    // The pattern is 28 units long and is appended whole, so no surrogate pair is cut. The loop
    // stops after 715 rounds at 20020 units, 40042 bytes with the NUL.
    while (longText.size() < 20000)
        longText += pattern;
    const std::u16string utf16Digits = u"0123"; // eight bytes that would pass for text

    // The values with NULs inside give their length explicitly, because a plain literal would end
    // at the first one: "{ID}", NUL, "stale", NUL make 11 units, and the REG_MULTI_SZ with its two
    // closing NULs makes 14.
    return {
        {"REG_SZ reads as its text", L"plain", REG_SZ, terminated(u"Windows 10 Pro"), u"Windows 10 Pro"},
        {"REG_SZ keeps blanks and case", L"blanks", REG_SZ, terminated(u"  Ow ner \t"), u"  Ow ner \t"},
        {"REG_SZ ends at its first NUL", L"embeddedNul", REG_SZ,
         bytesOf(std::u16string(u"{ID}\0stale\0", 11)), u"{ID}"},
        {"REG_SZ without a terminating NUL reads whole", L"unterminated", REG_SZ, bytesOf(u"22H2"), u"22H2"},
        {"REG_SZ of odd length drops the half character", L"oddLength", REG_SZ,
         [] {
             // Four characters are eight bytes; without the last byte there are three whole units
             // and a half, hence the expected "22H".
             auto bytes = bytesOf(u"22H2");
             bytes.pop_back();
             return bytes;
         }(),
         u"22H"},
        {"empty REG_SZ reads as empty text", L"empty", REG_SZ, {}, u""},
        {"REG_EXPAND_SZ stays unexpanded", L"expandable", REG_EXPAND_SZ,
         terminated(u"%SystemRoot%\\system32;%USERNAME%;%MD_NOT_SET%"),
         u"%SystemRoot%\\system32;%USERNAME%;%MD_NOT_SET%"},
        {"non-ASCII REG_SZ arrives as its UTF-16", L"nonAscii", REG_SZ,
         terminated(u"M\u00fcller \u6771\u4eac \U0001F600"), u"M\u00fcller \u6771\u4eac \U0001F600"},
        {"long REG_SZ (40 KB) reads whole", L"long", REG_SZ, terminated(longText), longText},
        {"REG_DWORD reads as missing", L"dword", REG_DWORD, bytesOf(u"01"), std::nullopt},
        {"REG_QWORD reads as missing", L"qword", REG_QWORD, bytesOf(utf16Digits), std::nullopt},
        {"REG_BINARY holding UTF-16 reads as missing", L"binary", REG_BINARY, terminated(u"2009"),
         std::nullopt},
        {"REG_MULTI_SZ reads as missing", L"multiString", REG_MULTI_SZ,
         bytesOf(std::u16string(u"first\0second\0\0", 14)), std::nullopt},
        {"REG_NONE reads as missing", L"none", REG_NONE, terminated(u"text"), std::nullopt},
    };
}

void checkRegistryValues(Win32WindowsFacts& facts) {
    // Values left by an interrupted run would otherwise still be there, and a failed write could
    // go unnoticed behind an old value.
    deleteKeyTree(valuesKeyPath);
    WritableKey writer(valuesKeyPath);
    const auto cases = valueCases();
    // Holds the result of each write at the index of its case, so that the loop below can tell a
    // failed write from a wrong read.
    std::vector<LSTATUS> written;
    for (const auto& value : cases)
        written.push_back(writer.set(value.name, value.type, value.data));
    const std::wstring linkTarget = L"\\Registry\\Machine\\SOFTWARE\\MerchantDeskTest\\Target";
    // Written apart from the table because a refusal here leads to a skip, while in the table it
    // counts as a failure.
    const LSTATUS linkWritten = writer.set(L"link", REG_LINK, bytesOf(u16(linkTarget)));

    auto opened = facts.openKey(u16(valuesKeyPath));
    check("openKey opens a key that exists", opened.ok(), "error " + std::to_string(opened.error));
    if (!opened.ok())
        return;
    RegistryKey& key = *opened.value;

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& value = cases[i];
        if (written[i] != ERROR_SUCCESS) {
            check(value.check, false, "writing the value failed with error " + std::to_string(written[i]));
            continue;
        }
        const auto read = key.readValue(u16(value.name));
        // The read must succeed with the stored type even where the text is expected to be
        // missing: it is registryText that turns such types down, not readValue. Two empty
        // optionals compare equal, which is how those cases pass.
        const bool ok = read.ok() && read.value.type == value.type && registryText(read.value) == value.text;
        check(value.check, ok, describe(read));
    }

    const auto nonAscii = key.readValue(u"nonAscii");
    const auto nonAsciiText = nonAscii.ok() ? registryText(nonAscii.value) : std::nullopt;
    // Spelled out as bytes, so the expected value depends neither on the compiler's source
    // encoding nor on the conversion being checked.
    const std::string expectedUtf8 = "M\xc3\xbcller \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80";
    const std::string gotUtf8 = nonAsciiText ? utf8(*nonAsciiText) : std::string();
    check("non-ASCII REG_SZ converts to the right UTF-8", gotUtf8 == expectedUtf8,
          nonAsciiText ? visible(*nonAsciiText) : std::string("missing"));

    const auto absent = key.readValue(u"neverWritten");
    check("a missing value fails with ERROR_FILE_NOT_FOUND", absent.error == ERROR_FILE_NOT_FOUND,
          describe(absent));

    const char* linkCheck = "REG_LINK reads as its text";
    const auto link = key.readValue(u"link");
    // The refused write is looked at first, since the read then finds no value and its error would
    // say nothing about REG_LINK.
    if (linkWritten != ERROR_SUCCESS)
        skip(linkCheck, "wine refuses to write a REG_LINK value (error " + std::to_string(linkWritten) + ")");
    else if (link.error == ERROR_UNSUPPORTED_TYPE)
        // Windows documents RRF_RT_ANY as no restriction; wine's RegGetValueW still refuses
        // REG_LINK, so there the value reads as missing.
        skip(linkCheck, "wine's RegGetValueW refuses REG_LINK under RRF_RT_ANY (ERROR_UNSUPPORTED_TYPE)");
    else
        check(linkCheck,
              link.ok() && link.value.type == REG_LINK && registryText(link.value) == u16(linkTarget),
              describe(link));

    // The real key, cross-checked against RegGetValueW asked for a string outright.
    auto currentVersion = facts.openKey(u16(currentVersionPath));
    check("openKey opens the CurrentVersion key", currentVersion.ok(),
          "error " + std::to_string(currentVersion.error));
    if (currentVersion.ok()) {
        // This test does not write ProductName, so its content depends on the prefix and the
        // expected text is fetched at run time.
        wchar_t expected[512] = {};
        // RegGetValueW counts in bytes, not characters, and overwrites this with the size it
        // found.
        DWORD size = sizeof(expected);
        const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, currentVersionPath.c_str(), L"ProductName",
                                            RRF_RT_REG_SZ, nullptr, expected, &size);
        const auto read = currentVersion.value->readValue(u"ProductName");
        const auto text = read.ok() ? registryText(read.value) : std::nullopt;
        check("ProductName of CurrentVersion reads as RegGetValueW's REG_SZ",
              status == ERROR_SUCCESS && text && wide(*text) == expected, describe(read));
    }
}

// The key the device identifier comes from is absent on wine, as on some real computers:
// like a missing value, that reads as empty text.
void checkSqmClientKey(Win32WindowsFacts& facts) {
    // Goes through four states in a fixed order: no key, a key without the value, a value of the
    // wrong type, and a proper string. Each step builds on the registry as the one before left it.
    const LSTATUS removed = deleteKeyTree(sqmClientPath);
    if (removed != ERROR_SUCCESS)
        check("removing SQMClient before the test", false, "error " + std::to_string(removed));
    const auto absent = facts.openKey(u16(sqmClientPath));
    check("openKey on the absent SQMClient key fails with ERROR_FILE_NOT_FOUND",
          !absent.ok() && absent.error == ERROR_FILE_NOT_FOUND && !absent.value,
          "error " + std::to_string(absent.error));
    const auto keyMissing = readMachineId(facts);
    check("without the SQMClient key the machine ID is empty text, the key said missing",
          keyMissing.ok() && keyMissing.value.text.empty() && keyMissing.value.keyMissing,
          "error " + std::to_string(keyMissing.error) + ", text \"" + visible(keyMissing.value.text) + "\"");

    // Constructing the writer creates the empty key, and that alone should turn keyMissing from
    // true to false.
    WritableKey writer(sqmClientPath);
    const auto valueMissing = readMachineId(facts);
    check("without the MachineId value the machine ID is empty text, the key found",
          valueMissing.ok() && valueMissing.value.text.empty() && !valueMissing.value.keyMissing,
          "error " + std::to_string(valueMissing.error) + ", text \"" + visible(valueMissing.value.text) +
              "\"");

    writer.set(L"MachineId", REG_DWORD, bytesOf(u"01"));
    const auto numeric = readMachineId(facts);
    check("a numeric MachineId reads as empty text",
          numeric.ok() && numeric.value.text.empty() && !numeric.value.keyMissing,
          "error " + std::to_string(numeric.error) + ", text \"" + visible(numeric.value.text) + "\"");

    const std::wstring machineId = L"{6F0A2C1E-8B3D-4E55-9A7C-2D1B0E9F4A11}";
    // Replaces the REG_DWORD under the same name, its type included.
    writer.setText(L"MachineId", machineId);
    const auto present = facts.openKey(u16(sqmClientPath));
    check("openKey opens SQMClient once it exists", present.ok(), "error " + std::to_string(present.error));
    if (!present.ok())
        return;
    const auto read = present.value->readValue(u"MachineId");
    check("MachineId keeps its braces", read.ok() && registryText(read.value) == u16(machineId),
          describe(read));
    const auto stored = readMachineId(facts);
    check("the machine ID is the stored text", stored.ok() && stored.value.text == u16(machineId),
          "error " + std::to_string(stored.error) + ", text \"" + visible(stored.value.text) + "\"");
}

// --- System calls ----------------------------------------------------------------------------

void checkProcessorCount(Win32WindowsFacts& facts) {
    // The count is compared with three separate sources. The environment variable is compared as
    // text, so one that is not set fails the check instead of passing as a number.
    const std::uint32_t count = facts.processorCount();
    const std::string seen = "processorCount " + std::to_string(count);
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    check("processor count matches GetNativeSystemInfo", count > 0 && count == native.dwNumberOfProcessors,
          seen + ", GetNativeSystemInfo " + std::to_string(native.dwNumberOfProcessors));
    const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    check("processor count matches GetActiveProcessorCount", count == active,
          seen + ", GetActiveProcessorCount " + std::to_string(active));
    const std::wstring variable = environmentVariable(L"NUMBER_OF_PROCESSORS");
    check("processor count matches NUMBER_OF_PROCESSORS", variable == std::to_wstring(count),
          seen + ", NUMBER_OF_PROCESSORS " + utf8(variable));
}

// Anything but a REG_SZ that fits with its terminator into 256 characters gives empty text.
// RegGetValueW terminates the strings it returns, so the buffer can be used as it is.
std::wstring registryString(const std::wstring& path, const wchar_t* name) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return {};
    return buffer;
}

// Wine's ntdll takes the version from these values when no version is configured for wine
// itself, and reads them once, as a process starts: each setting is checked in a new process.
// The product type is only filled in the extended 284-byte record.
void checkVersions(Win32WindowsFacts& facts) {
    const OsVersion own = facts.rtlVersion();
    // Has to be read before the loop below, which overwrites the build number while this process
    // keeps the version it started with.
    const std::wstring registered = registryString(currentVersionPath, L"CurrentBuildNumber");
    check("RtlGetVersion reports the build number of the registry",
          own.buildNumber != 0 && std::to_wstring(own.buildNumber) == registered,
          "RtlGetVersion " + std::to_string(own.buildNumber) + ", CurrentBuildNumber " + utf8(registered));

    struct VersionCase {
        const char* check;
        const wchar_t* build;
        const wchar_t* productType;
        std::string expected;
    };
    // The expected text is what reportVersion prints, build and product type: WinNT is 1, LanmanNT
    // is 2 and ServerNT is 3.
    const VersionCase cases[] = {
        {"RtlGetVersion reports build 19045 of a workstation", L"19045", L"WinNT", "19045 1"},
        {"RtlGetVersion reports build 22631 of a domain controller", L"22631", L"LanmanNT", "22631 2"},
        {"RtlGetVersion reports build 20348 of a server", L"20348", L"ServerNT", "20348 3"},
    };
    for (const auto& version : cases) {
        WritableKey currentVersion(currentVersionPath);
        WritableKey productOptions(productOptionsPath);
        // The values must be in place before the child starts. The result is part of the check, so
        // a child that read older values cannot pass by chance.
        const bool written = currentVersion.setText(L"CurrentBuildNumber", version.build) == ERROR_SUCCESS &&
                             currentVersion.setText(L"CurrentBuild", version.build) == ERROR_SUCCESS &&
                             productOptions.setText(L"ProductType", version.productType) == ERROR_SUCCESS;
        const auto run = runSelf(L"--report-version");
        check(version.check, written && run && run->exitCode == 0 && run->output == version.expected,
              run ? "reported \"" + run->output + "\"" : std::string("the child did not start"));
    }
}

// On success length excludes the terminator. A failure yields a text no host can have, because
// empty is a valid answer for the domain and must stay distinct.
std::wstring computerNameEx(COMPUTER_NAME_FORMAT format) {
    wchar_t buffer[512] = {};
    DWORD length = 512;
    return GetComputerNameExW(format, buffer, &length) ? std::wstring(buffer, length) : L"<failed>";
}

// Without a dot, find gives npos and substr returns the whole name, so both "desk" and
// "desk.example" yield "desk".
std::wstring firstLabel(const std::wstring& name) {
    return name.substr(0, name.find(L'.'));
}

void checkComputerName(Win32WindowsFacts& facts, const std::wstring& linuxHostName) {
    const auto read = facts.computerName();
    check("computer name is read", read.ok(), "error " + std::to_string(read.error));
    const std::wstring name = wide(read.value);

    const std::wstring domain = computerNameEx(ComputerNameDnsDomain);
    // The dot is added only when there is a domain; a bare host name must not end in one.
    const std::wstring expected =
        computerNameEx(ComputerNameDnsHostname) + (domain.empty() ? L"" : L"." + domain);
    check("computer name is the DNS host name and domain", name == expected,
          utf8(name) + " against " + utf8(expected));
    check("computer name starts with the Linux host name", firstLabel(name) == firstLabel(linuxHostName),
          utf8(name) + " against " + utf8(linuxHostName));

    wchar_t netbios[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(netbios, &length);
    // The NetBIOS name holds at most 15 characters and is usually upper case, so the DNS label is
    // cut to that length and compared without regard to case.
    const std::wstring label = firstLabel(name).substr(0, MAX_COMPUTERNAME_LENGTH);
    const bool sameName = CompareStringOrdinal(label.c_str(), -1, netbios, -1, TRUE) == CSTR_EQUAL;
    const std::wstring variable = environmentVariable(L"COMPUTERNAME");
    check("computer name matches GetComputerNameW and COMPUTERNAME", sameName && variable == netbios,
          utf8(name) + " against " + utf8(netbios) + " and " + utf8(variable));
}

// Wine takes the account name from the Unix USER as each process starts; run.sh sets it. The
// USERNAME variable is no second source: wine keeps it for the whole wineserver session, from
// whichever process started the session.
void checkUserName(Win32WindowsFacts& facts, const std::wstring& account,
                   const std::string& overLongOutcome) {
    const auto read = facts.userName();
    check("user name is the account wine runs as", read.ok() && wide(read.value) == account,
          read.ok() ? utf8(read.value) + " against " + utf8(account) : "error " + std::to_string(read.error));
    const std::wstring name = wide(read.value);

    std::vector<wchar_t> buffer(1024);
    ULONG length = static_cast<ULONG>(buffer.size());
    const std::wstring samName =
        GetUserNameExW(NameSamCompatible, buffer.data(), &length) ? std::wstring(buffer.data(), length) : L"";
    const std::wstring accountPart = samName.substr(samName.find(L'\\') + 1);
    check("user name matches GetUserNameExW", !samName.empty() && name == accountPart,
          utf8(name) + " against " + utf8(samName));

    // This process has an ordinary account name, so the result comes from another run's
    // --report-user output, handed in on the command line. The text must match the "error CODE"
    // form of reportUser exactly.
    check("a user name of 257 characters fails with ERROR_INSUFFICIENT_BUFFER",
          overLongOutcome == "error " + std::to_string(ERROR_INSUFFICIENT_BUFFER), overLongOutcome);
}

// --- Modes -----------------------------------------------------------------------------------

int reportVersion() {
    const OsVersion version = Win32WindowsFacts().rtlVersion();
    std::printf("%u %u\n", version.buildNumber, version.productType);
    return 0;
}

// Exits with 0 after an error too, because the error code is the result the caller asked for.
int reportUser() {
    const auto read = Win32WindowsFacts().userName();
    if (read.ok())
        std::printf("ok %s\n", utf8(read.value).c_str());
    else
        std::printf("error %u\n", read.error);
    return 0;
}

// Stops one short of the end, so an option given last without a value counts as absent. The first
// match wins.
std::optional<std::wstring> option(int argc, wchar_t** argv, const wchar_t* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == name)
            return std::wstring(argv[i + 1]);
    return std::nullopt;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Plain \n line ends: the output is read by a shell script and by this program.
    _setmode(_fileno(stdout), _O_BINARY);
    // The report modes return before any check runs. A child started by checkVersions therefore
    // neither touches the registry nor starts children of its own.
    if (argc == 2 && std::wstring(argv[1]) == L"--report-version")
        return reportVersion();
    if (argc == 2 && std::wstring(argv[1]) == L"--report-user")
        return reportUser();

    const auto account = option(argc, argv, L"--user");
    const auto host = option(argc, argv, L"--host");
    const auto overLong = option(argc, argv, L"--over-long-user-outcome");
    if (!account || !host || !overLong) {
        std::fprintf(stderr,
                     "usage: tst_win32facts.exe --user NAME --host NAME --over-long-user-outcome TEXT\n"
                     "       tst_win32facts.exe --report-user | --report-version\n");
        // Differs from the 1 of a failed check, so a script can tell a wrong call from a wrong
        // result.
        return 2;
    }

    Win32WindowsFacts facts;
    checkRegistryValues(facts);
    checkSqmClientKey(facts);
    checkProcessorCount(facts);
    checkVersions(facts);
    checkComputerName(facts, *host);
    checkUserName(facts, *account, utf8(*overLong));
    // Removes the test's own keys only. The SQMClient key and the version values of the last case,
    // build 20348 of a server, stay in the prefix.
    deleteKeyTree(testKeyPath);

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
