#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One platform service set up at start-up; run answers an error text when it fails.
struct PlatformServiceSetUp {
    QString name;
    std::function<std::optional<QString>()> run;
};

// Runs each set-up by itself, in order. A failure prints one line and the next goes on:
// the application starts all the same.
void setUpPlatformServices(const QList<PlatformServiceSetUp>& services);
