/*
 * Writes a complete squid setup into a temporary folder, starts squid on it and waits until its
 * port takes connections. The constructor works in a fixed order: the password and hosts files, a
 * port, the configuration that names them all, an empty access log, then the process. Trouble it
 * detects goes into m_failure, which stays empty on success. The destructor stops the process
 * before the members go, and the folder with them.
 */
#include "SquidProxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace testsupport {

namespace {

const QString passwordHelper = QStringLiteral("/usr/lib/squid/basic_ncsa_auth");

quint16 freePort() {
    QTcpServer probe;
    // Without a port number the system picks one. The probe closes on return, which leaves the
    // number for squid to bind.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    // Squid drops to its own user, which reads the configuration and writes the logs.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                        QFileDevice::ReadGroup);
    return true;
}

} // namespace

SquidProxy::SquidProxy(const QStringList& hostNames, const QString& user, const QString& password) {
    const auto squid = QStandardPaths::findExecutable(QStringLiteral("squid"), {"/usr/sbin", "/usr/bin"});
    if (squid.isEmpty() || !QFile::exists(passwordHelper)) {
        m_failure = QStringLiteral("squid is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    // QTemporaryDir makes its folder for the owner alone, but squid's own user has to enter it and
    // create its logs there.
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
    QProcess hash;
    hash.start(QStringLiteral("openssl"), {"passwd", "-apr1", password});
    hash.waitForFinished();
    // The helper reads lines of user:hash. openssl ends its output with a newline, which trimmed()
    // takes off before one is added here.
    writeFile(m_dir.filePath("passwd"), user.toUtf8() + ':' + hash.readAllStandardOutput().trimmed() + '\n');
    writeFile(m_dir.filePath("hosts"), "127.0.0.1 " + hostNames.join(u' ').toUtf8() + '\n');

    m_port = freePort();
    const auto dir = m_dir.path().toUtf8();
    // The first http_access rule that matches decides, so "allow authed" has to stand before "deny
    // all". With shutdown_lifetime 0 squid does not linger over open connections when the
    // destructor terminates it.
    const QByteArray config =
        "http_port 127.0.0.1:" + QByteArray::number(m_port) +
        "\n"
        "pid_filename " +
        dir + "/squid.pid\ncache_log " + dir + "/cache.log\naccess_log stdio:" + dir +
        "/access.log\ncoredump_dir " + dir +
        "\n"
        "cache deny all\nvisible_hostname localhost\nshutdown_lifetime 0 seconds\n"
        "icp_port 0\nhtcp_port 0\nsnmp_port 0\npinger_enable off\n"
        "dns_nameservers 127.0.0.1\nhosts_file " +
        dir + "/hosts\n" + "auth_param basic program " + passwordHelper.toUtf8() + ' ' + dir +
        "/passwd\n"
        "auth_param basic realm Merchant Desk test proxy\n"
        "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
    writeFile(m_dir.filePath("squid.conf"), config);
    writeFile(m_dir.filePath("access.log"), {});
    // writeFile() lets others only read, while squid's user must also write this file.
    QFile::setPermissions(m_dir.filePath("access.log"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ReadOther | QFileDevice::WriteOther);

    m_squid.setProcessChannelMode(QProcess::MergedChannels);
    // With -N squid stays in the foreground, so m_squid is the serving process itself and the
    // destructor's terminate() reaches it.
    m_squid.start(squid, {"-N", "-f", m_dir.filePath("squid.conf")});
    // Ready when it takes connections; a bad configuration ends it at once.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (m_squid.state() == QProcess::NotRunning) {
            m_failure = QStringLiteral("squid ended: ") + QString::fromLocal8Bit(m_squid.readAll());
            return;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return;
        // A refused connection fails at once, so without this pause the loop would spin.
        QThread::msleep(50);
    }
    m_failure = QStringLiteral("squid did not listen within 30 s");
}

SquidProxy::~SquidProxy() {
    if (m_squid.state() != QProcess::NotRunning) {
        m_squid.terminate();
        // Squid gets 10 s to end in good order before it is killed; the wait after that collects
        // the killed process.
        if (!m_squid.waitForFinished(10000))
            m_squid.kill();
        m_squid.waitForFinished();
    }
}

QString SquidProxy::proxyUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QStringList SquidProxy::accessLog() const {
    QFile file(m_dir.filePath("access.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace testsupport
