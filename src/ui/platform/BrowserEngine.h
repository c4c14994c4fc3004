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
    // A control made ready ahead of time for a link of the same web profile (prepareControl)
    // is taken instead of a new one.
    static std::unique_ptr<WebControl> createControl(const QString& link);
    // Makes a control ready for the dashboard on link before the screen that will show it
    // exists: its web profile started and its page's renderer running on an empty page, so
    // that opening that dashboard only navigates. One at a time: a control prepared for
    // another web profile is released. Only once the engine has started (EngineWarmUp).
    static void prepareControl(const QString& link);
    // The same for the dashboard a sign-in under way will name, on a provisional web profile:
    // the first createControl() for a link whose web profile has no data yet takes it, its
    // profile becoming that link's.
    static void prepareSignInControl();
    // Releases the control made ready and not taken: its screen has gone, or its profile is
    // being removed.
    static void releasePrepared();
    // Releases the control made ready for link's web profile and not taken, if that is the one.
    static void releasePreparedFor(const QString& link);
    // Releases a control made ready for a sign-in and not taken; one made ready for another
    // screen stays.
    static void releaseSignInControl();
    // The control made ready and not yet taken, if any.
    static const WebControl* preparedControl();
    // Whether a control made ready for link's web profile has its empty page up.
    static bool hasPreparedFor(const QString& link);
    // Whether a control made ready for a sign-in has its empty page up.
    static bool hasPreparedSignInControl();
    // Disposes of a control that no screen shows any more, and frees it once that has
    // finished. Freed at exit at the latest.
    static void release(std::unique_ptr<WebControl> control);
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

private:
    static void prepareControlOn(const QString& storageKey);
};
