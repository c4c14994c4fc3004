#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>

// One shared source of connectivity-change events. Each event carries one kind:
// "wifi", "ethernet", "mobile", "bluetooth", "vpn", "other" or "none".
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityMonitor(QObject* parent = nullptr);

    // Follows the system's connection through Qt's network information backend. Where
    // the system offers none, the monitor stays silent and says so once. Once per monitor:
    // later calls give the first call's answer.
    bool followSystem();

    // Loading the system's backend (a plugin and a first question over D-Bus or COM, 6 to
    // 18 ms) is nothing the start-up should wait for: this defers followSystem() to the first
    // subscription, unless something calls it earlier.
    void followSystemWhenSubscribed();

    QMetaObject::Connection subscribe(QObject* context, std::function<void(const QString& kind)> handler);
    static void cancel(QMetaObject::Connection& subscription);

    // Delivers one event to every subscriber. The system backend reports here, and so do tests.
    void report(const QString& systemKind);

    // A report that is none of the six known kinds counts as "none".
    static QString normalisedKind(const QString& systemKind);

signals:
    void changed(const QString& kind);

private:
    void reportSystemState();

    enum class Following { No, WhenSubscribed, Yes, Unavailable };
    Following m_following = Following::No;
};
