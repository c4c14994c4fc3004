// The Windows check for a graphics processor: an adapter of DXGI's that is not the system's
// software renderer.
#include "ui/platform/windows/Win32GraphicsDevice.h"

#include <dxgi.h>
#include <windows.h>

namespace graphicsdevice {
namespace {
// Compared together with the device number below; an adapter that matches only one of them is not
// taken for the software renderer.
constexpr std::uint32_t basicRenderVendor = 0x1414;
constexpr std::uint32_t basicRenderDevice = 0x8c;
} // namespace

// failed may be null. It becomes true only when the factory cannot be made, so an empty list with
// false means that DXGI was reached but gave no adapter that could be described.
std::vector<Adapter> dxgiAdapters(bool* failed) {
    std::vector<Adapter> adapters;
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        if (failed)
            *failed = true;
        return adapters;
    }
    if (failed)
        *failed = false;
    IDXGIAdapter1* adapter = nullptr;
    for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
        DXGI_ADAPTER_DESC1 description{};
        // An adapter that gives no description is left out. wchar_t has 16 bits on Windows, so the
        // name can be read as char16_t.
        if (SUCCEEDED(adapter->GetDesc1(&description)))
            adapters.push_back({std::u16string(reinterpret_cast<const char16_t*>(description.Description)),
                                description.VendorId, description.DeviceId,
                                (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0});
        // EnumAdapters1 hands out a reference with each adapter, which has to be given back before
        // the pointer is reused.
        adapter->Release();
    }
    factory->Release();
    return adapters;
}

bool isSoftwareRenderer(const Adapter& adapter) {
    return adapter.softwareFlag ||
           (adapter.vendorId == basicRenderVendor && adapter.deviceId == basicRenderDevice);
}

} // namespace graphicsdevice

bool hasGraphicsProcessor() {
    bool failed = false;
    const auto adapters = graphicsdevice::dxgiAdapters(&failed);
    if (failed)
        return true; // Unknown: keep the engine's usual path.
    // One adapter that is not software is enough, wherever it stands in the list. An empty list,
    // or software alone, gives false.
    for (const auto& adapter : adapters)
        if (!graphicsdevice::isSoftwareRenderer(adapter))
            return true;
    return false;
}
