/*
 * Keeps a few per-computer settings as text in a key-value store and gives them typed access.
 * Flags are stored as "true" or "false" and the notified version as it is. The constructor starts
 * the load, so the getters can answer from the store without waiting.
 */
#include "ComputerSettings.h"

#include "core/Diagnostics.h"

#include <QDir>
#include <QStandardPaths>

ComputerSettings::ComputerSettings(QString file, QObject* parent)
    : QObject(parent)
    , m_store(std::move(file)) {
    // The load is one local read, done before ensureLoaded() returns; so is what follows it.
    m_store.ensureLoaded().then([](const Result<bool>& loaded) {
        // A failed read is only reported; the object stays usable.
        if (!loaded)
            diagnosticLine(
                QStringLiteral("This computer's settings could not be read: %1").arg(loaded.cause()));
    });
}

QString ComputerSettings::defaultFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("settings.json"));
}

bool ComputerSettings::flag(const QString& key) const {
    // The store yields an optional, so a missing key compares unequal and reads as off, as does
    // text other than "true".
    return m_store.value(key) == QStringLiteral("true");
}

void ComputerSettings::setFlag(const QString& key, bool on) {
    m_store.setValue(key, on ? QStringLiteral("true") : QStringLiteral("false"));
}

bool ComputerSettings::keepRunningInBackground() const {
    return flag(keepRunningKey);
}

void ComputerSettings::setKeepRunningInBackground(bool on) {
    // Without this check, setting the same value again would write and signal for no change.
    // Turning off a flag that was never stored also stops here.
    if (on == keepRunningInBackground())
        return;
    setFlag(keepRunningKey, on);
    emit keepRunningInBackgroundChanged(on);
}

bool ComputerSettings::stillRunningNoticeShown() const {
    return flag(stillRunningNoticeKey);
}

void ComputerSettings::setStillRunningNoticeShown() {
    setFlag(stillRunningNoticeKey, true);
}

QString ComputerSettings::notifiedUpdate() const {
    // A key that was never written gives the empty string.
    return m_store.value(notifiedUpdateKey).value_or(QString());
}

void ComputerSettings::setNotifiedUpdate(const QString& version) {
    m_store.setValue(notifiedUpdateKey, version);
}
