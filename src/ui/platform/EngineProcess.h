#pragma once

#include <QString>

// Prepares the browser engine's process settings. Call from main before the QApplication
// exists. The engine always starts with background networking, component updates and sync
// off. Unless the build takes engine flags from outside (a developer's build), the flags,
// remote debugging and sandbox switches of the environment are cleared, so that nothing
// outside the program opens a debugging port or turns off certificate checks. The renderer
// sandbox stays on, except when running as root, where the engine refuses to start with it
// (test and CI machines). Without a graphics processor (chooseComposition) the engine composes
// through Qt Quick's software renderer, without OpenGL.
void configureWebEngineProcess();
void configureWebEngineProcess(bool flagsFromEnvironment);
bool composesInSoftware();

// Where the engine is a library of its own: creates the shared OpenGL context that
// configureWebEngineProcess made (on the UI thread, before the library loads; not where the
// engine composes in software).
void createSharedContext();

// On Linux the engine keeps the pages' content out of the accessibility tree unless
// QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set, and a screen reader hears an empty document.
// Sets it when assistive technology is running, as the accessibility bus says (its status's
// IsEnabled or ScreenReaderEnabled); a value already set stands. Asks once a run, after the
// application exists and before the engine starts; elsewhere it does nothing.
void followAssistiveTechnology();
// What the accessibility bus of the session says, without starting it: false where it is not
// running, does not answer in time, or the platform has none.
bool assistiveTechnologyRuns();

// The arguments the application object may see: only the program's name, so that nothing
// on the command line reaches the engine (--webEngineArgs --remote-debugging-port=…),
// unless the build takes engine flags from outside. Shortens argc in place and returns it:
//     QApplication app(engineSafeArguments(argc, argv), argv);
int& engineSafeArguments(int& argc, char** argv);
int& engineSafeArguments(int& argc, char** argv, bool flagsFromEnvironment);
