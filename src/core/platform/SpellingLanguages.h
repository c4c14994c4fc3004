#pragma once

#include <QString>
#include <QStringList>

// The spelling dictionaries shipped with the app and the languages they check, named as the
// browser engine names them ("en-US", "pt-BR": the file en-US.bdic), and how the system's
// languages and the Spelling menu map onto them.
namespace spelling {

// Where the browser engine finds its dictionaries: QTWEBENGINE_DICTIONARIES_PATH when it is
// set (a build for merchants clears it), otherwise qtwebengine_dictionaries beside the program.
QString dictionariesFolder();
// The languages with a dictionary in the folder, sorted; none when it holds none.
QStringList shippedLanguages(const QString& folder = dictionariesFolder());

// The shipped dictionary that suits a language of the system's ("de-AT" → "de-DE", "en" →
// "en-US", "en-AU" → "en-GB"), or an empty string when none does.
QString dictionaryFor(const QString& uiLanguage, const QStringList& shipped);
// The dictionaries for the system's UI languages (QLocale::uiLanguages(), most preferred
// first), each once; "en-US" when none suits and it is shipped.
QStringList languagesForSystem(const QStringList& uiLanguages, const QStringList& shipped);

// What the Spelling menu calls a language: its name in itself, with the country where another
// shipped dictionary is of the same language ("Deutsch", "Português (Brasil)").
QString displayName(const QString& language, const QStringList& shipped);

} // namespace spelling
