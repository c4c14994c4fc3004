#include "DownloadJob.h"

#include "browser/DashboardPage.h"
#include "browser/downloads/DownloadFileName.h"
#include "core/Diagnostics.h"
#include "core/platform/windows/AttachmentSafety.h"
#include "webcontrol/SaveLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QWebEngineDownloadRequest>

namespace {

// Made when missing, as a new account's may be: the save dialog would otherwise start in the
// program's working folder.
QString downloadsFolder() {
    auto folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !folder.isEmpty() && QDir().mkpath(folder) ? folder : QDir::homePath();
}

// The engine's own words are not always right: a connection that keeps breaking off ends
// as "canceled by the user".
QString interruptionText(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
    if (reason >= QWebEngineDownloadRequest::FileFailed && reason < QWebEngineDownloadRequest::NetworkFailed)
        return QStringLiteral("The file could not be written");
    if (reason >= QWebEngineDownloadRequest::NetworkFailed &&
        reason < QWebEngineDownloadRequest::ServerFailed)
        return QStringLiteral("The connection broke off");
    if (reason >= QWebEngineDownloadRequest::ServerFailed && reason < QWebEngineDownloadRequest::UserCanceled)
        return QStringLiteral("The server did not send the file");
    return QStringLiteral("The download broke off");
}

} // namespace

QString DownloadJob::suggestedPath(const QString& serverFileName) {
    return QDir(downloadsFolder()).filePath(safeDownloadFileName(serverFileName));
}

bool fileRunsCode(const QString& fileName) {
    const auto extension = QFileInfo(fileName).suffix();
    return windowsfacts::runsCode(extension.toStdU16String());
}

DownloadJob* DownloadJob::start(QWebEngineDownloadRequest* request, DashboardPage* sender,
                                QWidget* dialogParent, QObject* parent) {
    const auto url = request->url();
    const auto refuse = [&](const QString& why) {
        diagnosticLine(QStringLiteral("Refused a download of %1: %2").arg(addressForDiagnostics(url), why));
        request->cancel();
        return nullptr;
    };
    if (!sender)
        return refuse(QStringLiteral("no page of the dashboard sent it"));
    if (const auto refusal = sender->downloadRefusal(url))
        return refuse(*refusal);
    if (const auto deceptive = deceptiveFileNameReason(request->suggestedFileName()); !deceptive.isEmpty())
        return refuse(deceptive);

    const auto host = hostForDialogs(sender->url());
    const auto name = safeDownloadFileName(request->suggestedFileName());
    const bool risky = fileRunsCode(name);
    if (risky && !askToKeepRiskyFile(dialogParent, {name, host}))
        return refuse(QStringLiteral("the merchant chose not to keep a file that runs code"));
    SaveQuestion question;
    question.title = QStringLiteral("Save a file from %1").arg(host);
    question.suggestedPath = suggestedPath(request->suggestedFileName());
    const auto chosen = askSaveLocation(dialogParent, question);
    if (chosen.isEmpty()) {
        request->cancel();
        return nullptr;
    }
    auto* job = new DownloadJob(request, QFileInfo(chosen).absoluteFilePath(), parent);
    // The chosen name may be of another type than the proposed one.
    job->m_runsCode = risky || fileRunsCode(chosen);
    job->m_senderHost = host;
    const auto plain = QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo;
    job->m_pageAddress = sender->url().adjusted(plain);
    job->m_fileAddress = url.scheme() == u"data" ? QUrl() : url.adjusted(plain);
    return job;
}

DownloadJob::DownloadJob(QWebEngineDownloadRequest* request, QString filePath, QObject* parent)
    : QObject(parent)
    , m_request(request)
    , m_filePath(std::move(filePath)) {
    // The engine keeps the name it is given for the file it writes, which would show a
    // partial file under the chosen name and fail to replace a file of that name. The
    // partial name is hidden and short, whatever the chosen one.
    const QFileInfo target(m_filePath);
    const auto partialName =
        QStringLiteral(".md-download-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    m_partialPath = target.dir().filePath(partialName);
    QDir().mkpath(target.absolutePath());
    m_downloadId = request->id();
    m_clock.start();
    follow(request);
}

void DownloadJob::follow(QWebEngineDownloadRequest* request) {
    if (m_request)
        disconnect(m_request, nullptr, this, nullptr);
    m_request = request;
    const QFileInfo partial(m_partialPath);
    request->setDownloadDirectory(partial.absolutePath());
    request->setDownloadFileName(partial.fileName());
    connect(request, &QWebEngineDownloadRequest::stateChanged, this, &DownloadJob::onStateChanged);
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, &DownloadJob::changed);
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, this, &DownloadJob::changed);
    // The profile that owns the request may go first (a removed profile).
    connect(request, &QObject::destroyed, this, [this, request] {
        if (m_state == State::Running && m_request == request)
            fail(QStringLiteral("The browser closed"));
    });
    request->accept();
}

void DownloadJob::resume(QWebEngineDownloadRequest* request) {
    if (m_state != State::Running) {
        request->cancel();
        return;
    }
    follow(request);
}

DownloadJob::~DownloadJob() {
    // Nobody is left to show it: a download of a closed dashboard stops.
    if (m_state == State::Running) {
        if (m_request)
            m_request->cancel();
        removePartialFiles();
    }
}

QString DownloadJob::fileName() const {
    return QFileInfo(m_filePath).fileName();
}

qint64 DownloadJob::receivedBytes() const {
    return m_request ? m_request->receivedBytes() : m_lastReceived;
}

qint64 DownloadJob::totalBytes() const {
    if (!m_request)
        return m_lastTotal;
    const auto total = m_request->totalBytes();
    return total > 0 ? total : -1;
}

std::optional<std::chrono::seconds> DownloadJob::timeLeft() const {
    const auto received = receivedBytes();
    const auto total = totalBytes();
    const auto elapsed = m_clock.elapsed();
    if (m_state != State::Running || total < 0 || received <= 0 || elapsed < 500)
        return std::nullopt;
    const double bytesPerMillisecond = double(received) / double(elapsed);
    return std::chrono::seconds(qint64(double(total - received) / bytesPerMillisecond / 1000.0 + 0.5));
}

void DownloadJob::cancel() {
    if (m_state != State::Running)
        return;
    m_state = State::Cancelled;
    if (m_request)
        m_request->cancel();
    removePartialFiles();
    emit changed();
}

void DownloadJob::onStateChanged() {
    if (!m_request || m_state != State::Running)
        return;
    m_lastReceived = m_request->receivedBytes();
    m_lastTotal = totalBytes();
    switch (m_request->state()) {
    case QWebEngineDownloadRequest::DownloadRequested:
    case QWebEngineDownloadRequest::DownloadInProgress:
        emit changed();
        break;
    case QWebEngineDownloadRequest::DownloadCompleted:
        complete();
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
        m_state = State::Cancelled;
        removePartialFiles();
        emit changed();
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        fail(interruptionText(m_request->interruptReason()), m_request->interruptReasonString());
        break;
    }
}

void DownloadJob::complete() {
    const auto written = QDir(m_request->downloadDirectory()).filePath(m_request->downloadFileName());
    // The save dialog asked before a file of this name is replaced.
    if (QFileInfo::exists(m_filePath) && !QFile::remove(m_filePath)) {
        fail(QStringLiteral("The file in the way could not be replaced"));
        return;
    }
    if (!QFile::rename(written, m_filePath)) {
        fail(QStringLiteral("The file could not be saved"));
        return;
    }
    // The system warns before it runs a file with this mark, as for any downloaded file.
    windowsfacts::markAsDownloaded(QDir::toNativeSeparators(m_filePath).toStdU16String(),
                                   m_pageAddress.toString(QUrl::FullyEncoded).toStdString(),
                                   m_fileAddress.toString(QUrl::FullyEncoded).toStdString());
    m_state = State::Completed;
    emit changed();
}

void DownloadJob::fail(const QString& why, const QString& enginesReason) {
    m_state = State::Failed;
    m_failure = why;
    diagnosticLine(
        QStringLiteral("A download failed: %1").arg(enginesReason.isEmpty() ? why : enginesReason));
    // An interrupted download keeps its partial file for a resumption that never comes.
    if (m_request)
        m_request->cancel();
    removePartialFiles();
    emit changed();
}

void DownloadJob::removePartialFiles() const {
    const QFileInfo partial(m_partialPath);
    const auto remove = [folder = partial.absolutePath(), name = partial.fileName()] {
        // The engine's own file of the download is named after ours, with a suffix.
        const auto leftovers = QDir(folder).entryList({name + u'*'}, QDir::Files | QDir::Hidden);
        for (const auto& leftover : leftovers)
            QFile::remove(QDir(folder).filePath(leftover));
    };
    remove();
    // The engine lets go of the file on a thread of its own, a moment later.
    QTimer::singleShot(std::chrono::seconds(1), QCoreApplication::instance(), remove);
}
