#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class AppServiceHost;

// One platform service set up at start-up; run answers an error text when it fails.
struct PlatformServiceSetUp {
    QString name;
    std::function<std::optional<QString>()> run;
};

// Runs each set-up by itself, in order. A failure prints one line and the next goes on:
// the application starts all the same.
void setUpPlatformServices(const QList<PlatformServiceSetUp>& services);

// The platform services of start-up, in the order they are set up: the device information
// provider, the application-data folder lookup, and the key-value store in that folder. Each
// hands its service to services.
QList<PlatformServiceSetUp> startUpPlatformServices(AppServiceHost& services);
