/*
 * Answers questions about the registry, processors, version and names from maps and fields that a
 * test can change at will. openKey() looks a path up and hands out a FakeKey, which then answers
 * for the single values. Both add to the same questions counter, so it shows how much the code
 * under test really asked.
 */
#include "FakeWindowsFacts.h"

namespace testsupport {

using namespace windowsfacts;

namespace {

// Given both for a key that is not there and for a value missing from an existing key.
constexpr ErrorCode fileNotFound = 2;

// Owns a copy of the values, so later changes to keys don't reach a key already open. The counter
// is a reference, so the key must not outlive the FakeWindowsFacts that opened it.
class FakeKey : public RegistryKey {
public:
    FakeKey(FakeWindowsFacts::Values values, int& questions)
        : m_values(std::move(values))
        , m_questions(questions) {}

    Outcome<RegistryValue> readValue(const std::u16string& name) override {
        ++m_questions;
        const auto it = m_values.find(name);
        if (it == m_values.end())
            return {fileNotFound, {}};
        return {0, it->second};
    }

private:
    FakeWindowsFacts::Values m_values;
    int& m_questions;
};

} // namespace

const std::u16string FakeWindowsFacts::currentVersion = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const std::u16string FakeWindowsFacts::sqmClient = u"SOFTWARE\\Microsoft\\SQMClient";

FakeWindowsFacts::FakeWindowsFacts() {
    keys[currentVersion] = {
        {u"BuildLab", text(u"19041.vb_release.191206-1406")},
        {u"BuildLabEx", text(u"19041.1.amd64fre.vb_release.191206-1406")},
        {u"DisplayVersion", text(u"22H2")},
        {u"ProductName", text(u"Windows 10 Pro")},
        {u"RegisteredOwner", text(u"Shop Owner")},
        {u"ReleaseId", text(u"2009")},
    };
    keys[sqmClient] = {{u"MachineId", text(u"{6F0A2C1E-8B3D-4E55-9A7C-2D1B0E9F4A11}")}};
}

// Lays the text out as the registry stores it: UTF-16, low byte first, with a two-byte terminator.
// "22H2" becomes 10 bytes, starting 32 00 32 00.
RegistryValue FakeWindowsFacts::text(const std::u16string& text, std::uint32_t type) {
    RegistryValue value{type, {}};
    for (const char16_t unit : text) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xff));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

// Low byte first: 0x12345678 is stored as 78 56 34 12.
RegistryValue FakeWindowsFacts::dword(std::uint32_t number) {
    RegistryValue value{regDword, {}};
    for (int i = 0; i < 4; ++i)
        value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    return value;
}

Outcome<std::unique_ptr<RegistryKey>> FakeWindowsFacts::openKey(const std::u16string& path) {
    ++questions;
    // Looked up before keys, so a path listed in both fails, which lets a test break one of the
    // default keys without removing it.
    if (const auto error = keyErrors.find(path); error != keyErrors.end())
        return {error->second, nullptr};
    const auto key = keys.find(path);
    if (key == keys.end())
        return {fileNotFound, nullptr};
    return {0, std::make_unique<FakeKey>(key->second, questions)};
}

std::uint32_t FakeWindowsFacts::processorCount() {
    ++questions;
    return processors;
}

OsVersion FakeWindowsFacts::rtlVersion() {
    ++questions;
    return version;
}

Outcome<std::u16string> FakeWindowsFacts::computerName() {
    ++questions;
    return computer;
}

Outcome<std::u16string> FakeWindowsFacts::userName() {
    ++questions;
    return user;
}

} // namespace testsupport
