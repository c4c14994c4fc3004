/*
 * Decodes a registry string value's bytes to UTF-16 up to the first NUL.
 */
#include "WindowsFacts.h"

namespace windowsfacts {

std::optional<std::u16string> registryText(const RegistryValue& value) {
    if (value.type != regSz && value.type != regExpandSz && value.type != regLink)
        return std::nullopt;
    std::u16string text;
    // An odd last byte is ignored: five bytes give at most two units.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        // Registry data is little-endian whatever machine reads it.
        const auto unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
        if (unit == u'\0')
            break;
        text.push_back(unit);
    }
    return text;
}

} // namespace windowsfacts
