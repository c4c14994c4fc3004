#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

// One copy of the app per user and application-data folder: two copies would share the store
// file and the browser's profile folders, which the engine cannot open twice.
//
// The first start takes a lock file in the folder and listens for later starts; a later start
// finds the lock taken, asks the running copy to come to the front and ends. A copy that crashed
// or was killed leaves its lock file behind, which the next start takes over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Primary,    // this copy runs; later starts hand over to it
        HandedOver, // another copy runs and was asked to come forward: end this one
        NoAnswer,   // another copy holds the lock but did not answer in time: end this one
        Unguarded,  // no lock could be made: run, unguarded
    };

    // Lock files name the owner's process id; a lock that names no live process is stale at
    // once. A lock from another computer (a roaming profile carries the folder along) or from
    // a recycled process id is judged by its age alone. The owner's open file keeps a live lock
    // from being removed on every platform, whatever its age.
    static constexpr std::chrono::seconds staleLockTime{30};
    // How long a later start keeps trying to reach the running copy, which may be starting up
    // or shutting down at that moment.
    static constexpr std::chrono::seconds handOverTimeout{10};

    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Blocks until this copy holds the lock or has handed over, at most handOverTimeout.
    Claim claim();

    // Per user and per application-data folder, so that other users and tests with folders of
    // their own never meet: on Windows a pipe of the user's session, elsewhere a socket in a
    // folder of the user's alone (Qt's runtime folder, or one in the data folder when another
    // account holds that). Empty when there is no such folder.
    QString serverName() const { return m_serverName; }

    static QString lockFileName();

signals:
    // A later start asked this copy to bring its window to the front.
    void activationRequested();

private:
    bool askRunningCopyToComeForward(const QDeadlineTimer& deadline) const;
    void listenForLaterStarts();
    void answer(QLocalSocket* socket);

    QString m_dataFolder;
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};
