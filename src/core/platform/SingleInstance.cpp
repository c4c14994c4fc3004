#include "core/platform/SingleInstance.h"

#include "core/Diagnostics.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "core/platform/windows/SessionScope.h"

#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The whole protocol: a later start sends one line and the running copy acknowledges it.
constexpr char activateRequest[] = "activate\n";
constexpr char activateAnswer[] = "ok\n";
constexpr qint64 longestRequest = 64;
// A connection that says nothing is dropped after this long.
constexpr std::chrono::seconds quietConnectionLimit{5};
constexpr std::chrono::milliseconds retryPause{100};

#ifdef Q_OS_UNIX
// A folder no other account can put a socket in or read one from: a real folder (not a link),
// owned by this user, with no rights for anyone else.
bool isPrivateFolder(const QString& folder) {
    struct stat status {};
    return !folder.isEmpty() && ::lstat(QFile::encodeName(folder).constData(), &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// Qt's runtime folder, which it makes or checks as the user's own (XDG_RUNTIME_DIR, else one
// under the temporary folder); when another account holds that name first, one of our own in
// the application-data folder.
QString socketFolder(const QString& dataFolder) {
    const auto runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isPrivateFolder(runtime))
        return runtime;
    const auto own = QDir(dataFolder).filePath(QStringLiteral("ipc"));
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return isPrivateFolder(own) ? own : QString();
}
#endif

QString serverNameFor(const QString& dataFolder) {
    const auto folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const auto key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const auto name = QStringLiteral("MerchantDesk-") + QString::fromLatin1(key);
#ifdef Q_OS_WIN
    // A pipe open to this user alone (UserAccessOption), under a name of this user's session.
    return QString::fromStdU16String(windowsfacts::sessionScopedName(name.toStdU16String()));
#else
    // Never a plain name, which Qt would place in the shared temporary folder for anyone to
    // take first.
    const auto sockets = socketFolder(dataFolder);
    return sockets.isEmpty() ? QString() : QDir(sockets).filePath(name);
#endif
}

int millisecondsLeft(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , m_dataFolder(dataFolder)
    , m_serverName(serverNameFor(dataFolder))
    , m_lock(QDir(dataFolder).filePath(lockFileName())) {
    m_lock.setStaleLockTime(staleLockTime);
}

SingleInstance::~SingleInstance() {
    // The server goes first: closing it removes its socket file, which by then may be the next
    // copy's once the lock is free.
    delete m_server;
}

QString SingleInstance::lockFileName() {
    // The Windows installer looks for this name to tell whether the app runs.
    return QStringLiteral("merchant-desk.lock");
}

SingleInstance::Claim SingleInstance::claim() {
    if (m_dataFolder.isEmpty())
        return Claim::Unguarded;
    if (!QDir().mkpath(m_dataFolder)) {
        diagnosticLine(QStringLiteral("Single instance: cannot make the application-data folder; "
                                      "a second copy of the app would not be noticed"));
        return Claim::Unguarded;
    }
    const QDeadlineTimer deadline(handOverTimeout);
    for (;;) {
        // A stale lock is removed and taken here.
        if (m_lock.tryLock(0)) {
            listenForLaterStarts();
            return Claim::Primary;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            diagnosticLine(QStringLiteral("Single instance: cannot make the lock file (%1); "
                                          "a second copy of the app would not be noticed")
                               .arg(m_lock.error() == QLockFile::PermissionError
                                        ? QStringLiteral("permission denied")
                                        : QStringLiteral("unknown error")));
            return Claim::Unguarded;
        }
        // The running copy may not listen yet, or may be closing and about to free the lock.
        if (askRunningCopyToComeForward(deadline))
            return Claim::HandedOver;
        if (deadline.hasExpired())
            return Claim::NoAnswer;
        QThread::msleep(static_cast<unsigned long>(retryPause.count()));
    }
}

bool SingleInstance::askRunningCopyToComeForward(const QDeadlineTimer& deadline) const {
    if (m_serverName.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(millisecondsLeft(deadline)))
        return false;
    // Windows lets only the foreground process hand the foreground on; this start is it, and
    // hands it to the running copy alone.
    windowsfacts::allowPipeServerToTakeForeground(reinterpret_cast<void*>(socket.socketDescriptor()));
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(millisecondsLeft(deadline)))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(millisecondsLeft(deadline)))
            return false;
    }
    return socket.readLine(longestRequest) == activateAnswer;
}

void SingleInstance::listenForLaterStarts() {
    if (m_serverName.isEmpty()) {
        diagnosticLine(QStringLiteral("Single instance: no folder of this user's alone for the socket; later "
                                      "starts will end without bringing this window forward"));
        return;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A copy that was killed leaves its socket file; the lock is ours, so the name is too.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        diagnosticLine(QStringLiteral("Single instance: cannot listen for later starts (%1); "
                                      "they will end without bringing this window forward")
                           .arg(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (auto* socket = m_server->nextPendingConnection())
            answer(socket);
    });
}

void SingleInstance::answer(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(quietConnectionLimit, socket, &QObject::deleteLater);
    auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    auto readRequest = [this, socket, drop] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestRequest)
                drop();
            return;
        }
        if (socket->readLine(longestRequest) != activateRequest) {
            drop();
            return;
        }
        emit activationRequested();
        socket->write(activateAnswer);
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, readRequest);
    // The request may have arrived with the connection.
    if (socket->bytesAvailable() > 0)
        readRequest();
}
