#pragma once

#include "core/DataSave/KeyValueStore.h"

#include <QObject>
#include <QString>

// The settings of this computer's copy of the app, whoever signs in on it: a store file of
// their own in the per-user local application-data folder. Not the merchant's store, which
// each sign-in clears and which roams with the merchant on Windows.
class ComputerSettings : public QObject {
    Q_OBJECT
public:
    // Reads the file at once: the window's close asks these settings and cannot wait.
    explicit ComputerSettings(QString file, QObject* parent = nullptr);

    // settings.json in the local application-data folder.
    static QString defaultFile();

    // Closing the window hides it to the tray; off until the merchant turns it on.
    bool keepRunningInBackground() const;
    void setKeepRunningInBackground(bool on);

    // Whether the one notice that the app still runs after its window closed has been shown
    // on this computer.
    bool stillRunningNoticeShown() const;
    void setStillRunningNoticeShown();

    // The version whose update was last told of in a notification; empty when none was.
    QString notifiedUpdate() const;
    void setNotifiedUpdate(const QString& version);

    // Waits until every change made so far is on disk.
    QCoro::Task<Result<bool>> written() { return m_store.written(); }

    static inline const QString keepRunningKey = QStringLiteral("KeepRunningInBackground");
    static inline const QString stillRunningNoticeKey = QStringLiteral("StillRunningNoticeShown");
    static inline const QString notifiedUpdateKey = QStringLiteral("UpdateNotified");

signals:
    void keepRunningInBackgroundChanged(bool on);

private:
    bool flag(const QString& key) const;
    void setFlag(const QString& key, bool on);

    KeyValueStore m_store;
};
