/*
 * Adds two checkable entries to a menu and keeps them in step with settings held elsewhere.
 * Nothing is cached here: each opening of the menu reads the state, and a click writes it back
 * through the tray object or the autostart functions.
 */
#include "BackgroundEntries.h"

#include "core/platform/StartWithComputer.h"
#include "ui/AppTray.h"
#include "ui/Components/Toast.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

BackgroundEntries addBackgroundEntries(QMenu* menu, QWidget* context) {
    BackgroundEntries entries;
    entries.keepRunning = menu->addAction(QStringLiteral("Keep running in the background"));
    entries.keepRunning->setCheckable(true);
    entries.startWithComputer = menu->addAction(QStringLiteral("Start with the computer"));
    entries.startWithComputer->setCheckable(true);
    entries.startWithComputer->setToolTip(
        QStringLiteral("Start Merchant Desk in the background when you log in"));

    QObject::connect(menu, &QMenu::aboutToShow, entries.keepRunning, [keepRunning = entries.keepRunning] {
        auto* tray = AppTray::instance();
        const bool usable = tray && AppTray::systemTrayAvailable();
        keepRunning->setEnabled(usable);
        // A null tray ends the test before it is used. Without a usable tray the entry shows
        // unchecked, whatever the setting is.
        keepRunning->setChecked(usable && tray->keepRunningInBackground());
        keepRunning->setToolTip(usable ? QStringLiteral("Closing the window leaves Merchant Desk running, "
                                                        "so that orders still reach you")
                                       : QStringLiteral("This desktop shows no tray icons to open the "
                                                        "window again from"));
    });
    // triggered comes from the user's choice and not from setChecked(), so the refresh above does
    // not write the setting back.
    QObject::connect(entries.keepRunning, &QAction::triggered, entries.keepRunning, [](bool checked) {
        if (auto* tray = AppTray::instance())
            tray->setKeepRunningInBackground(checked);
    });

    QObject::connect(menu, &QMenu::aboutToShow, entries.startWithComputer,
                     [startWithComputer = entries.startWithComputer] {
                         startWithComputer->setChecked(startwithcomputer::isOn());
                     });
    QObject::connect(
        entries.startWithComputer, &QAction::triggered, entries.startWithComputer,
        [from = QPointer<QWidget>(context)](bool checked) {
            // The setting is changed even if the screen has gone; only the toast needs it. After a
            // failure the next opening of the menu reads isOn() again and puts the check mark
            // right.
            const bool done = checked ? startwithcomputer::turnOn() : startwithcomputer::turnOff();
            if (!done && from)
                Toast::ToastError(QStringLiteral("The start with the computer could not be changed."), from);
        });
    return entries;
}
