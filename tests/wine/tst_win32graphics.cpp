// The app's DXGI check for a graphics processor, run under wine: DXGI is asked for real and
// its adapters printed; the judgement of an adapter is checked on the software renderer's
// marks. Exits 0 when every check holds.
//   tst_win32graphics.exe [--dxgi-answers]
// With --dxgi-answers (a display is there) DXGI must name an adapter; without, a DXGI that
// cannot be asked must leave the engine's usual path.
#include "ui/platform/windows/Win32GraphicsDevice.h"

#include <cstdio>

using graphicsdevice::Adapter;

namespace {
int failures = 0;

void expect(bool holds, const char* what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAILED", what);
    if (!holds)
        ++failures;
}

std::string narrow(const std::u16string& text) {
    std::string out;
    for (const char16_t unit : text)
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}
} // namespace

int main(int argc, char** argv) {
    const bool dxgiMustAnswer = argc > 1 && std::string(argv[1]) == "--dxgi-answers";
    expect(graphicsdevice::isSoftwareRenderer({u"Microsoft Basic Render Driver", 0x1414, 0x8c, false}),
           "the Basic Render Driver by its numbers is software");
    expect(graphicsdevice::isSoftwareRenderer({u"Some adapter", 0x8086, 0x1234, true}),
           "an adapter DXGI marks as software is software");
    expect(!graphicsdevice::isSoftwareRenderer({u"Some adapter", 0x10de, 0x1c82, false}),
           "a vendor's adapter is a graphics processor");
    expect(!graphicsdevice::isSoftwareRenderer({u"Other", 0x1414, 0x8d, false}),
           "another device of the same vendor is not the Basic Render Driver");

    bool failed = true;
    const auto adapters = graphicsdevice::dxgiAdapters(&failed);
    if (!dxgiMustAnswer && failed) {
        expect(adapters.empty(), "DXGI cannot be asked: no adapters");
        expect(hasGraphicsProcessor(), "DXGI cannot be asked: the engine's usual path");
        return failures == 0 ? 0 : 1;
    }
    expect(!failed, "DXGI answers");
    bool anyHardware = false;
    for (const auto& adapter : adapters) {
        std::printf("adapter: %s, vendor 0x%04x, device 0x%04x%s\n", narrow(adapter.name).c_str(),
                    static_cast<unsigned>(adapter.vendorId), static_cast<unsigned>(adapter.deviceId),
                    adapter.softwareFlag ? ", software" : "");
        anyHardware = anyHardware || !graphicsdevice::isSoftwareRenderer(adapter);
    }
    expect(!adapters.empty(), "DXGI names at least one adapter");
    expect(hasGraphicsProcessor() == anyHardware, "the check follows the adapters");
    std::printf("graphics processor: %s\n", hasGraphicsProcessor() ? "yes" : "no");
    return failures == 0 ? 0 : 1;
}
