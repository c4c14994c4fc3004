/*
 * Matches the user's interface languages to the spelling dictionaries on disk. The names of the
 * .bdic files in one folder form the shipped list, which the choosing functions take as an
 * argument, so they need no disk access. For each wanted language, languagesForSystem asks
 * dictionaryFor, which tries the exact country, then a preferred country, then any dictionary of
 * the language. Its answers are spelled as the file is, and an empty string means that nothing
 * fits.
 */
#include "SpellingLanguages.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace spelling {

namespace {

const QString fallbackLanguage = QStringLiteral("en-US");

// "de_AT" as the engine writes it: "de-AT".
QString engineName(QLocale::Language language, QLocale::Territory territory) {
    return QLocale(language, territory).name().replace(u'_', u'-');
}

// Compares without regard to case but returns the shipped spelling, since that is the dictionary's
// file name: asking for "en-US" where "en-us" is shipped gives "en-us".
QString shippedAs(const QString& language, const QStringList& shipped) {
    const auto found = std::find_if(shipped.cbegin(), shipped.cend(), [&](const QString& name) {
        return name.compare(language, Qt::CaseInsensitive) == 0;
    });
    return found == shipped.cend() ? QString() : *found;
}

// Where English is written the American way; elsewhere, the British way is the closer one.
bool writesAmericanEnglish(QLocale::Territory territory) {
    switch (territory) {
    case QLocale::UnitedStates:
    case QLocale::Philippines:
    case QLocale::PuertoRico:
    case QLocale::Guam:
    case QLocale::AmericanSamoa:
    case QLocale::NorthernMarianaIslands:
    case QLocale::UnitedStatesVirginIslands:
    case QLocale::UnitedStatesOutlyingIslands:
    case QLocale::MarshallIslands:
    case QLocale::Micronesia:
    case QLocale::Palau:
    case QLocale::Liberia:
        return true;
    default:
        return false;
    }
}

// "en", "pt", "zh-Hans": a language without a country, which QLocale completes with the
// language's most common one.
bool namesNoCountry(const QString& tag) {
    const auto parts = tag.split(QRegularExpression(QStringLiteral("[-_]")));
    // The first part is the language; split yields at least one part, so starting at the second is
    // valid even for an empty tag. The script "Hans" is no country, while "GB" and "419" are.
    return std::none_of(parts.cbegin() + 1, parts.cend(), [](const QString& part) {
        return (part.size() == 2 && part.at(0).isLetter()) || (part.size() == 3 && part.at(0).isDigit());
    });
}

} // namespace

QString dictionariesFolder() {
    // A folder set here replaces the default outright, even if it holds no dictionaries; an empty
    // variable counts as unset.
    const auto fromEnvironment = qEnvironmentVariable("QTWEBENGINE_DICTIONARIES_PATH");
    if (!fromEnvironment.isEmpty())
        return QDir::fromNativeSeparators(fromEnvironment);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtwebengine_dictionaries"));
}

QStringList shippedLanguages(const QString& folder) {
    QStringList languages;
    // Sorted by name, because the order decides which dictionary wins in the last step of
    // dictionaryFor.
    const auto files = QDir(folder).entryInfoList({QStringLiteral("*.bdic")}, QDir::Files, QDir::Name);
    for (const auto& file : files)
        languages.append(file.completeBaseName());
    return languages;
}

QString dictionaryFor(const QString& uiLanguage, const QStringList& shipped) {
    // QLocale completes what the tag leaves out: "en" is en_US, "pt" pt_BR.
    const QLocale locale(uiLanguage);
    const auto language = locale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return {};
    if (auto exact = shippedAs(engineName(language, locale.territory()), shipped); !exact.isEmpty())
        return exact;
    // Another country's variant of a shipped language.
    QLocale::Territory closest = QLocale(language).territory();
    // Without a dictionary of its own, "en-AU" asks for en-GB and "pt-AO" for pt-PT, where the
    // language's default country would give en-US and pt-BR.
    if (language == QLocale::English)
        closest = writesAmericanEnglish(locale.territory()) ? QLocale::UnitedStates : QLocale::UnitedKingdom;
    else if (language == QLocale::Portuguese)
        closest = locale.territory() == QLocale::Brazil ? QLocale::Brazil : QLocale::Portugal;
    if (auto near = shippedAs(engineName(language, closest), shipped); !near.isEmpty())
        return near;
    // With only es-AR shipped, "es-MX" misses both es-MX and es-ES and is matched here.
    const auto sameLanguage = std::find_if(shipped.cbegin(), shipped.cend(), [&](const QString& name) {
        return QLocale(name).language() == language;
    });
    return sameLanguage == shipped.cend() ? QString() : *sameLanguage;
}

QStringList languagesForSystem(const QStringList& uiLanguages, const QStringList& shipped) {
    QStringList languages;
    for (const auto& uiLanguage : uiLanguages) {
        // The systems list "en-GB, en": the language alone adds nothing to its own country's
        // dictionary.
        const auto language = QLocale(uiLanguage).language();
        // Order matters: after "en-GB", a bare "en" would otherwise add en-US as well; listed
        // first, it still does.
        if (namesNoCountry(uiLanguage) &&
            std::any_of(languages.cbegin(), languages.cend(),
                        [&](const QString& chosen) { return QLocale(chosen).language() == language; }))
            continue;
        const auto dictionary = dictionaryFor(uiLanguage, shipped);
        if (!dictionary.isEmpty() && !languages.contains(dictionary))
            languages.append(dictionary);
    }
    if (languages.isEmpty())
        if (auto fallback = shippedAs(fallbackLanguage, shipped); !fallback.isEmpty())
            languages.append(fallback);
    return languages;
}

QString displayName(const QString& language, const QStringList& shipped) {
    const QLocale locale(language);
    auto name = locale.nativeLanguageName();
    if (name.isEmpty())
        return language;
    // The country is added just to tell variants apart: de-DE alone shows as "Deutsch", but with
    // de-AT also shipped as "Deutsch (Deutschland)".
    const bool shared = std::any_of(shipped.cbegin(), shipped.cend(), [&](const QString& other) {
        return other.compare(language, Qt::CaseInsensitive) != 0 &&
               QLocale(other).language() == locale.language();
    });
    if (shared)
        name += QStringLiteral(" (%1)").arg(locale.nativeTerritoryName());
    // A menu entry starts with a capital, whatever the language does within a sentence.
    return locale.toUpper(name.left(1)) + name.mid(1);
}

} // namespace spelling
