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

// The arguments the application object may see: only the program's name, so that nothing
// on the command line reaches the engine (--webEngineArgs --remote-debugging-port=…),
// unless the build takes engine flags from outside. Shortens argc in place and returns it:
//     QApplication app(engineSafeArguments(argc, argv), argv);
int& engineSafeArguments(int& argc, char** argv);
int& engineSafeArguments(int& argc, char** argv, bool flagsFromEnvironment);
