#pragma once

#include "browser/DashboardPage.h"
#include "browser/DashboardWorkspace.h"
#include "browser/PageNotice.h"
#include "browser/WebEngineControl.h"
#include "browser/downloads/DownloadsStrip.h"
#include "browser/pagetools/FindBar.h"
#include "browser/pagetools/PagePrinter.h"

#include <QWebEngineView>

// What a test reaches of a browser control through the widget it places in the screen: the
// workspace, its web view and page, the bars over the page and its printer. Null before
// initialize() and after dispose().
inline DashboardWorkspace* workspaceOf(const WebControl& control) {
    return qobject_cast<DashboardWorkspace*>(control.view());
}

inline QWebEngineView* webViewOf(const WebControl& control) {
    auto* workspace = workspaceOf(control);
    return workspace ? workspace->view() : nullptr;
}

inline QWebEnginePage* pageOf(const WebControl& control) {
    auto* view = webViewOf(control);
    return view ? view->page() : nullptr;
}

inline PagePrinter* printerOf(const WebControl& control) {
    auto* view = webViewOf(control);
    return view ? PagePrinter::of(view) : nullptr;
}

inline FindBar* findBarOf(const WebControl& control) {
    auto* workspace = workspaceOf(control);
    return workspace ? qobject_cast<FindBar*>(workspace->bar(DashboardWorkspace::Bar::Find)) : nullptr;
}

inline DownloadsStrip* downloadsStripOf(const WebControl& control) {
    auto* workspace = workspaceOf(control);
    return workspace ? qobject_cast<DownloadsStrip*>(workspace->bar(DashboardWorkspace::Bar::Downloads))
                     : nullptr;
}

// The page of a pop-up window (PopupWindows::windows()).
inline QWebEnginePage* popupPageOf(QWidget* window) {
    auto* workspace = qobject_cast<DashboardWorkspace*>(window);
    return workspace && workspace->view() ? workspace->view()->page() : nullptr;
}
