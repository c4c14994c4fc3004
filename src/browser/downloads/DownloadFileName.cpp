#include "DownloadFileName.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// Bytes of UTF-8: room is left for the suffixes of the partial file beside it.
constexpr qsizetype maxNameBytes = 200;
constexpr qsizetype maxExtensionLength = 16;

bool isReservedDeviceName(const QString& name) {
    // Windows opens the device for these whatever the extension: "CON.txt" is the console.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|"
                                                          "COM[0-9¹²³]|LPT[0-9¹²³])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto stem = name.section(u'.', 0, 0).trimmed();
    return device.match(stem).hasMatch();
}

bool isBidiOverride(char32_t code) {
    return (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

// Shown as nothing, or as nothing but a change of direction.
bool isInvisible(char32_t code) {
    const auto category = QChar::category(code);
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Other_NotAssigned || category == QChar::Other_Surrogate ||
           category == QChar::Other_PrivateUse || isBidiOverride(code) || code == 0x061c || code == 0x200e ||
           code == 0x200f || code == 0xfeff || code == 0x115f || code == 0x1160 || code == 0x3164 ||
           code == 0xffa0 || (code >= 0xfe00 && code <= 0xfe0f) || (code >= 0xe0100 && code <= 0xe01ef);
}

// Every space, tab, line or paragraph separator, and the other characters that show as a gap.
bool isSpacing(char32_t code) {
    return QChar::isSpace(code) || code == 0x2028 || code == 0x2029;
}

// Invisible characters go, runs of spacing become one plain space, reserved characters an
// underscore.
QString cleanedCharacters(const QString& text) {
    QString cleaned;
    bool spaceDue = false;
    for (const char32_t code : text.toUcs4()) {
        if (isSpacing(code)) {
            spaceDue = true;
            continue;
        }
        if (isInvisible(code))
            continue;
        if (std::exchange(spaceDue, false))
            cleaned += u' ';
        if (code < 0x80 && QByteArrayView("<>:\"|?*/\\").contains(char(code)))
            cleaned += u'_';
        else
            cleaned += QString::fromUcs4(&code, 1);
    }
    if (spaceDue)
        cleaned += u' ';
    return cleaned;
}

QString trimmedEnds(const QString& name) {
    qsizetype first = 0;
    qsizetype last = name.size();
    // A leading dot hides the file; Windows drops trailing dots and spaces itself.
    while (first < last && (name[first] == u'.' || name[first] == u' '))
        ++first;
    while (last > first && (name[last - 1] == u'.' || name[last - 1] == u' '))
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

QString lastPathPart(const QString& path) {
    const auto parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

QString safeFileName(const QString& name) {
    auto safe = shortened(trimmedEnds(cleanedCharacters(name)));
    if (!safe.isEmpty() && isReservedDeviceName(safe))
        safe.prepend(u'_');
    return safe;
}

QString safeDownloadFileName(const QString& serverName) {
    const auto name = safeFileName(lastPathPart(serverName));
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString deceptiveFileNameReason(const QString& serverName) {
    const auto codes = lastPathPart(serverName).toUcs4();
    if (std::any_of(codes.cbegin(), codes.cend(), isBidiOverride))
        return QStringLiteral("its name is shown in another order than it is written");
    // "invoice.pdf", then spacing or invisible characters that push the real ".exe" out of
    // sight or make it look apart.
    const auto dot = codes.lastIndexOf(U'.');
    if (dot <= 0)
        return {};
    auto paddingStart = dot;
    bool unusual = false;
    while (paddingStart > 0 && (isSpacing(codes[paddingStart - 1]) || isInvisible(codes[paddingStart - 1]))) {
        --paddingStart;
        unusual = unusual || codes[paddingStart] != U' ';
    }
    // One plain space ("my report .csv") hides nothing.
    const auto padding = dot - paddingStart;
    if (padding == 0 || paddingStart == 0 || (padding == 1 && !unusual))
        return {};
    const auto visibleDot = codes.lastIndexOf(U'.', paddingStart - 1);
    const auto visibleExtension = paddingStart - visibleDot - 1;
    constexpr qsizetype longestExtension = 8;
    const bool looksLikeExtension =
        visibleDot >= 0 && visibleExtension > 0 && visibleExtension <= longestExtension &&
        std::all_of(codes.cbegin() + visibleDot + 1, codes.cbegin() + paddingStart,
                    [](char32_t code) { return QChar::isLetterOrNumber(code); });
    if (looksLikeExtension)
        return QStringLiteral("its real extension is hidden behind spaces or invisible characters");
    return {};
}
