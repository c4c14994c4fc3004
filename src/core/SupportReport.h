#pragma once

#include <QString>

// The text support asks a merchant for: versions, the settings that are not secret, how many
// web profiles the computer holds and their size on disk, and the log's last lines. Never a
// key, a password, a cookie, a link code or an address's query: what it says of the web data
// is sizes and counts, of the proxy its host and port, of an address its scheme, host and path.
namespace supportreport {

struct Sources {
    // The browser engine's version, as the browser library tells it.
    QString engineVersion;
    QString dataFolder;
    QString logFolder;
    QString webStorageRoot;
    QString webCacheRoot;
    int logLines = 200;

    // The folders the app uses; engineVersion is the caller's.
    static Sources standard(QString engineVersion);
};

// "Merchant Desk 0.1.0 (Release, commit abc123)" and the like, one fact a line, as the About
// dialog shows them.
QString aboutText(const Sources& sources);
QString reportText(const Sources& sources);

// The suggested file name: merchant-desk-support-<UTC date and time>.txt.
QString suggestedFileName(const QString& kind = QStringLiteral("support"));

} // namespace supportreport
