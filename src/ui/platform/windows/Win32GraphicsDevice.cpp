// The Windows check for a graphics processor: an adapter of DXGI's that is not the system's
// software renderer (the "Microsoft Basic Render Driver", which DXGI marks as software or
// names by its vendor and device numbers).
#include "ui/platform/GraphicsDevice.h"

#include <dxgi.h>
#include <windows.h>

namespace {
constexpr UINT basicRenderVendor = 0x1414;
constexpr UINT basicRenderDevice = 0x8c;
} // namespace

bool hasGraphicsProcessor() {
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))))
        return true; // Unknown: keep the engine's usual path.
    bool found = false;
    IDXGIAdapter1* adapter = nullptr;
    for (UINT i = 0; !found && factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
        DXGI_ADAPTER_DESC1 description{};
        if (SUCCEEDED(adapter->GetDesc1(&description))) {
            const bool software =
                (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) ||
                (description.VendorId == basicRenderVendor && description.DeviceId == basicRenderDevice);
            found = !software;
        }
        adapter->Release();
    }
    factory->Release();
    return found;
}
