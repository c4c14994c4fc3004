#pragma once

class QAction;
class QMenu;
class QWidget;

// "Keep running in the background" and "Start with the computer", this computer's settings,
// as checkable menu entries that show the setting as it is each time the menu opens. Keeping
// running needs the program's tray and a desktop that shows tray icons; without them the
// entry is there but cannot be turned on, and says why.
struct BackgroundEntries {
    QAction* keepRunning = nullptr;
    QAction* startWithComputer = nullptr;
};

// Adds both to menu; a failure to change the start with the computer shows a toast over
// context's screen.
BackgroundEntries addBackgroundEntries(QMenu* menu, QWidget* context);
