/*
 * Reads the MachineId value through WindowsFacts, telling a missing key from one that cannot be
 * opened.
 */
#include "WindowsFacts.h"

namespace windowsfacts {

namespace {
constexpr ErrorCode fileNotFound = 2; // ERROR_FILE_NOT_FOUND
}

Outcome<MachineId> readMachineId(WindowsFacts& facts) {
    auto key = facts.openKey(sqmClientKeyPath);
    if (key.error == fileNotFound)
        return {0, MachineId{{}, true}};
    if (!key.ok())
        return {key.error, {}};
    const auto read = key.value->readValue(u"MachineId");
    // Reported as success with a default MachineId, whatever the read's error.
    if (!read.ok())
        return {0, {}};
    return {0, MachineId{registryText(read.value).value_or(std::u16string()), false}};
}

} // namespace windowsfacts
