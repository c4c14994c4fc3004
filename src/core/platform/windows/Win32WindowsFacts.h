#pragma once

#include "WindowsFacts.h"

namespace windowsfacts {

// The facts read from this Windows computer through the Win32 API.
class Win32WindowsFacts : public WindowsFacts {
public:
    Outcome<std::unique_ptr<RegistryKey>> openKey(const std::u16string& path) override;
    std::uint32_t processorCount() override;
    OsVersion rtlVersion() override;
    Outcome<std::u16string> computerName() override;
    Outcome<std::u16string> userName() override;
};

} // namespace windowsfacts
