#pragma once

#include "core/platform/windows/WindowsFacts.h"

#include <string>

namespace windowsfacts {

// Answers the Windows questions from this system's own equivalents, so that the app runs
// off Windows with real values. Failures carry errno values, not Windows codes.
class PosixWindowsFacts : public WindowsFacts {
public:
    // The device identifier comes from systemd's machine ID; without that file the
    // SQMClient key counts as missing, as it is on some Windows installations.
    explicit PosixWindowsFacts(std::string machineIdPath = "/etc/machine-id");

    Outcome<std::unique_ptr<RegistryKey>> openKey(const std::u16string& path) override;
    std::uint32_t processorCount() override;
    OsVersion rtlVersion() override;
    Outcome<std::u16string> computerName() override;
    Outcome<std::u16string> userName() override;

private:
    std::string m_machineIdPath;
};

} // namespace windowsfacts
