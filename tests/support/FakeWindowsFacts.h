#pragma once

#include "core/platform/windows/WindowsFacts.h"

#include <map>

namespace testsupport {

// The Windows facts of an imaginary Windows 10 computer, each changeable, counting every
// question asked of it.
class FakeWindowsFacts : public windowsfacts::WindowsFacts {
public:
    using Values = std::map<std::u16string, windowsfacts::RegistryValue>;

    static const std::u16string currentVersion; // SOFTWARE\Microsoft\Windows NT\CurrentVersion
    static const std::u16string sqmClient;      // SOFTWARE\Microsoft\SQMClient

    FakeWindowsFacts();

    static windowsfacts::RegistryValue text(const std::u16string& text,
                                            std::uint32_t type = windowsfacts::regSz);
    static windowsfacts::RegistryValue dword(std::uint32_t number);

    // Opening a key listed here fails with the error code; other keys not in keys fail
    // with ERROR_FILE_NOT_FOUND.
    std::map<std::u16string, Values> keys;
    std::map<std::u16string, windowsfacts::ErrorCode> keyErrors;
    std::uint32_t processors = 8;
    windowsfacts::OsVersion version{19045, 1};
    windowsfacts::Outcome<std::u16string> computer{0, u"DESK-7.corp.example"};
    windowsfacts::Outcome<std::u16string> user{0, u"merchant"};
    int questions = 0;

    windowsfacts::Outcome<std::unique_ptr<windowsfacts::RegistryKey>>
    openKey(const std::u16string& path) override;
    std::uint32_t processorCount() override;
    windowsfacts::OsVersion rtlVersion() override;
    windowsfacts::Outcome<std::u16string> computerName() override;
    windowsfacts::Outcome<std::u16string> userName() override;
};

} // namespace testsupport
