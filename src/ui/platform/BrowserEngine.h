#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class WebControl;

// Where the dashboards' browser controls come from. Where the engine is a library of its own
// (ELF systems), it is loaded here with the first browser or the warm-up; elsewhere it is
// linked in.
class BrowserEngine {
public:
    using Factory = std::function<std::unique_ptr<WebControl>()>;

    // The control a screen should use for a dashboard opened on link: a WebEngineControl
    // on the web profile of that link's storage key, unless a test has put another factory
    // in place. Where the engine is a library of its own, the first call loads it; when it
    // cannot be loaded, the control's initialize() reports why.
    static std::unique_ptr<WebControl> createControl(const QString& link);
    // Deletes from disk the web data of the user profile with this link code (all of it,
    // the HTTP cache included), once no window uses it. For a profile the merchant removed.
    static void removeWebData(const QString& linkCode);
    // Starts what every dashboard's browser shares (the engine's library and its own
    // start-up, the shared OpenGL context; no page), so that the first createControl() only
    // makes the view and loads the page. The reason when the engine cannot be loaded, in
    // which case createControl() later reports it as it would have anyway.
    static std::optional<QString> prepare();
    // Replaces the factory behind createControl(); an empty one restores the real control.
    // Returns the one it replaced.
    static Factory setFactory(Factory factory);
    // The browser engine's versions ("Qt WebEngine 6.4.2, Chromium 102…"), from its library,
    // which this loads when it is not in yet (the engine itself does not start); the reason
    // when it cannot be loaded.
    static QString engineVersion();
    // The engine library's file without its suffix, beside the program.
    static QString libraryPath();
};
