#pragma once

// The Windows check for a graphics processor, declared without Qt so that its file also
// builds with mingw-w64 on its own and runs under wine in the tests. GraphicsDevice.h
// declares hasGraphicsProcessor() for the app.

#include <cstdint>
#include <string>
#include <vector>

namespace graphicsdevice {

// What DXGI tells of one adapter.
struct Adapter {
    std::u16string name;
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    bool softwareFlag = false; // DXGI_ADAPTER_FLAG_SOFTWARE
};

// The adapters DXGI offers this session; nothing when DXGI cannot be asked (failed set to true).
std::vector<Adapter> dxgiAdapters(bool* failed = nullptr);

// Whether the adapter is the system's software renderer (the "Microsoft Basic Render Driver",
// which DXGI marks as software or names by its vendor and device numbers).
bool isSoftwareRenderer(const Adapter& adapter);

} // namespace graphicsdevice

// An adapter that is not a software renderer; true when DXGI cannot be asked, which keeps the
// engine's usual path.
bool hasGraphicsProcessor();
