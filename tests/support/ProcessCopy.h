/*
 * Runs a program as a child process and gathers what it prints, so that a test can ask whether a
 * line has come and whether the process has ended. Output arrives through a signal, so it grows
 * only while the event loop or one of QProcess's wait functions runs.
 */
#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

// A started copy whose standard output is collected line by line.
class Copy {
public:
    explicit Copy(const QString& program, const QStringList& arguments = {},
                  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
        // Without a display too, when the test is run by hand.
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput()); });
        m_process.start(program, arguments);
    }
    ~Copy() {
        // Ended here because m_output is destroyed before m_process, whose last output could still
        // be appended to it.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Matches whole lines: after "ready\nport 1", said("ready") is true and said("port") is false.
    bool said(const QString& line) const { return m_output.split(u'\n').contains(line); }
    bool hasEnded() const { return m_process.state() == QProcess::NotRunning; }
    QString output() const { return m_output; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

} // namespace testsupport
