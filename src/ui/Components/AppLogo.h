#pragma once

#include <QPixmap>

// The logo, at the size it is drawn. Decoding it, with the image reader's first look for its
// plugins, takes a few milliseconds that the first frame would wait for: AppLogoLoad has a
// thread decode it while the application object is being made, and the first appLogo() waits
// for that. Without an AppLogoLoad it is decoded on the spot.
QPixmap appLogo();

class AppLogoLoad {
public:
    AppLogoLoad();
    AppLogoLoad(AppLogoLoad&&) = delete;
    ~AppLogoLoad();
};
