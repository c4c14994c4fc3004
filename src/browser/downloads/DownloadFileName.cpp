#include "DownloadFileName.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Bytes of UTF-8: room is left for the suffixes of the partial file beside it.
constexpr qsizetype maxNameBytes = 200;
constexpr qsizetype maxExtensionLength = 16;

bool isReservedDeviceName(const QString& name) {
    // Windows opens the device for these whatever the extension: "CON.txt" is the console.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto stem = name.section(u'.', 0, 0).trimmed();
    return device.match(stem).hasMatch();
}

QString trimmedEnds(const QString& name) {
    qsizetype first = 0;
    qsizetype last = name.size();
    // A leading dot hides the file; Windows drops trailing dots and spaces itself.
    while (first < last && (name[first] == u'.' || name[first].isSpace()))
        ++first;
    while (last > first && (name[last - 1] == u'.' || name[last - 1].isSpace()))
        --last;
    return name.mid(first, last - first);
}

// Cuts text to at most maxBytes of UTF-8, never within a character.
QString cutToBytes(const QString& text, qsizetype maxBytes) {
    QString cut;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const auto character = text.mid(i, pair ? 2 : 1);
        const auto size = character.toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        cut += character;
        if (pair)
            ++i;
    }
    return cut;
}

QString shortened(const QString& name) {
    if (name.toUtf8().size() <= maxNameBytes)
        return name;
    const auto dot = name.lastIndexOf(u'.');
    const auto extension = dot > 0 && name.size() - dot <= maxExtensionLength ? name.mid(dot) : QString();
    const auto stem = name.left(name.size() - extension.size());
    return trimmedEnds(cutToBytes(stem, maxNameBytes - extension.toUtf8().size())) + extension;
}

} // namespace

QString safeDownloadFileName(const QString& serverName) {
    // Only the last part of a path names the file.
    const auto parts = serverName.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    QString name = parts.isEmpty() ? QString() : parts.last();
    for (auto& character : name) {
        // Bidirectional controls would show "gpj.exe" as "exe.jpg".
        const auto code = character.unicode();
        const bool bidiControl = (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
        if (character.category() == QChar::Other_Control || bidiControl ||
            QStringView(u"<>:\"|?*").contains(character))
            character = u'_';
    }
    name = shortened(trimmedEnds(name));
    if (name.isEmpty())
        return QStringLiteral("download");
    if (isReservedDeviceName(name))
        name.prepend(u'_');
    return name;
}
