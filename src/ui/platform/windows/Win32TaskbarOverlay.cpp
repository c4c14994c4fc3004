/*
 * Each call makes its own taskbar object, sets or clears the overlay and releases the object, so
 * nothing is held between calls.
 */
#include "Win32TaskbarOverlay.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

namespace taskbaroverlay {

bool setOverlay(void* window, void* icon, const wchar_t* description) {
    // The UI thread has COM initialised (apartment-threaded) by Qt; this adds a reference.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ITaskbarList3* taskbar = nullptr;
    bool done = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                   reinterpret_cast<void**>(&taskbar)))) {
        // The taskbar list has to be initialised by HrInit before its other methods are used.
        done = SUCCEEDED(taskbar->HrInit()) &&
               SUCCEEDED(
                   taskbar->SetOverlayIcon(static_cast<HWND>(window), static_cast<HICON>(icon), description));
        taskbar->Release();
    }
    // S_FALSE, for a thread already initialised, is a success too and needs its own
    // CoUninitialize; a failed call added no reference to give back.
    if (SUCCEEDED(initialised))
        CoUninitialize();
    return done;
}

} // namespace taskbaroverlay
