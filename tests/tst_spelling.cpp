#include "BrowserTestMain.h"
#include "ControlParts.h"
#include "LoopbackSite.h"
#include "PageScript.h"
#include "browser/WebEngineControl.h"
#include "browser/WebProfiles.h"
#include "core/AppServices.h"
#include "core/platform/SpellingLanguages.h"
#include "ui/Components/DashboardToolbar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace testsupport;

namespace {

const auto key = QStringLiteral("merchant");

// The dictionaries the build converted, as the program ships them.
QString builtDictionaries() {
    return QStringLiteral(MD_BUILT_DICTIONARIES_DIR);
}

QStringList textsOf(QMenu* menu) {
    QStringList texts;
    for (auto* action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text());
    return texts;
}

QAction* entryOf(QMenu* menu, const QString& text) {
    for (auto* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestSpelling : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<LoopbackSite> m_site;
    std::unique_ptr<WebProfiles> m_profiles;
    std::unique_ptr<WebEngineControl> m_control;

    QString storageRoot() const { return m_folder.filePath(QStringLiteral("storage")); }
    QString cacheRoot() const { return m_folder.filePath(QStringLiteral("cache")); }
    QWebEngineView* view() const { return webViewOf(*m_control); }
    QWebEnginePage* page() const { return pageOf(*m_control); }

    // An owner of the web profiles as the program makes one at start, over the test's folders:
    // the build's dictionaries, and a system that speaks the given languages.
    std::unique_ptr<WebProfiles> startProfiles(const QStringList& systemLanguages) {
        auto profiles = std::make_unique<WebProfiles>(storageRoot(), cacheRoot());
        profiles->setSpellingSources(builtDictionaries(), systemLanguages);
        return profiles;
    }

    // A control on the merchant's profile, its view shown and active, on the page with the note
    // field.
    std::unique_ptr<WebEngineControl> openNote(WebProfiles& profiles) {
        auto control = std::make_unique<WebEngineControl>(profiles);
        control->setStorageKey(key);
        if (QCoro::waitFor(control->initialize()))
            return nullptr;
        control->view()->resize(800, 400);
        control->view()->show();
        control->view()->activateWindow();
        if (!QTest::qWaitForWindowActive(control->view()))
            return nullptr;
        QSignalSpy finished(pageOf(*control), &QWebEnginePage::loadFinished);
        if (QCoro::waitFor(control->loadUrl(m_site->url(QStringLiteral("/note")))) || !finished.wait(10000))
            return nullptr;
        return control;
    }

    void closeControl() {
        if (m_control && m_control->isInitialized())
            QCoro::waitFor(m_control->dispose());
        QTRY_VERIFY(!m_profiles->isInUse(key));
        m_control.reset();
    }

    // The merchant clicks into the note, empties it and types the text, key by key.
    bool typeNote(const QString& text) {
        // A click that comes before the page takes input focuses nothing: clicked again.
        const bool focused = QTest::qWaitFor(
            [&] {
                return clickElement(view(), page(), QStringLiteral("note")) &&
                       QTest::qWaitFor(
                           [&] {
                               return evaluate(page(), QStringLiteral("document.activeElement.id"))
                                          .toString() == u"note";
                           },
                           1000);
            },
            10000);
        if (!focused)
            return false;
        evaluate(page(), QStringLiteral("document.getElementById('note').value = ''"));
        QTest::keyClicks(inputTarget(view()), text);
        return QTest::qWaitFor([&] { return noteText() == text; }, 5000);
    }

    QString noteText() const {
        return evaluate(page(), QStringLiteral("document.getElementById('note').value")).toString();
    }

    // The middle of the word that follows prefix in the note's one line, in the view.
    QPoint wordCentre(const QString& prefix, const QString& word) {
        const auto centre =
            evaluate(page(), QStringLiteral("(function (prefix, word) {"
                                            " const note = document.getElementById('note');"
                                            " const style = getComputedStyle(note);"
                                            " const pen = document.createElement('canvas').getContext('2d');"
                                            " pen.font = style.font;"
                                            " const r = note.getBoundingClientRect();"
                                            " const left = r.left + parseFloat(style.borderLeftWidth) +"
                                            "   parseFloat(style.paddingLeft);"
                                            " const top = r.top + parseFloat(style.borderTopWidth) +"
                                            "   parseFloat(style.paddingTop);"
                                            " return [left + pen.measureText(prefix).width +"
                                            "   pen.measureText(word).width / 2,"
                                            "   top + parseFloat(style.lineHeight) / 2]; })(%1, %2)")
                                 .arg(jsString(prefix), jsString(word)))
                .toList();
        return centre.size() == 2 ? QPoint(centre[0].toInt(), centre[1].toInt()) : QPoint();
    }

    // The engine's own entries of the page's menu.
    QList<QAction*> pageActions() const {
        QList<QAction*> actions;
        for (int action = QWebEnginePage::NoWebAction + 1; action < QWebEnginePage::WebActionCount; ++action)
            actions.append(page()->action(QWebEnginePage::WebAction(action)));
        return actions;
    }

    static QString jsString(const QString& text) { return u'\'' + text + u'\''; }

    // The merchant's right click on the word: the menu it opens, or null.
    QMenu* rightClickWord(const QString& prefix, const QString& word) {
        const auto where = wordCentre(prefix, word);
        if (where.isNull())
            return nullptr;
        QTest::mouseClick(inputTarget(view()), Qt::RightButton, {}, where);
        if (!QTest::qWaitFor(
                [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000))
            return nullptr;
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    static void closeMenu(QMenu* menu) {
        if (menu)
            menu->close();
        (void)QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000);
    }

    // The misspelled word the engine names for a right click on the word; empty when it is
    // spelled right (or not yet checked).
    QString misspelledAt(const QString& prefix, const QString& word) {
        auto* menu = rightClickWord(prefix, word);
        const auto* request = view()->lastContextMenuRequest();
        const auto misspelled = menu && request ? request->misspelledWord() : QStringLiteral("<no menu>");
        closeMenu(menu);
        return misspelled;
    }

    // The menu over the word once the spell checker has marked it (it checks a word when the
    // merchant has typed past it, in a moment); null when it never does. The menu stays open.
    QMenu* menuOverMisspelled(const QString& prefix, const QString& word, int timeout = 15000) {
        QMenu* menu = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                closeMenu(menu);
                menu = rightClickWord(prefix, word);
                const auto* request = view()->lastContextMenuRequest();
                return menu && request && request->misspelledWord() == word;
            },
            timeout);
        const auto* request = view()->lastContextMenuRequest();
        if (menu && request && request->misspelledWord() == word)
            return menu;
        closeMenu(menu);
        return nullptr;
    }

    // The dashboard's toolbar over the control, as the dashboard wires it.
    std::unique_ptr<DashboardToolbar> toolbarFor(WebControl& control, QWidget& host) {
        DashboardToolbar::Handlers handlers;
        handlers.pageAction = [](WebControl::PageAction) {};
        handlers.notificationsEnabled = [] { return true; };
        handlers.setNotificationsEnabled = [](bool) {};
        handlers.spellingLanguages = [&control] { return control.spellingLanguages(); };
        handlers.setSpellingLanguages = [&control](const QStringList& languages) {
            control.setSpellingLanguages(languages);
        };
        handlers.shippedSpellingLanguages = [] { return spelling::shippedLanguages(builtDictionaries()); };
        return std::make_unique<DashboardToolbar>(&host, std::move(handlers));
    }

    // The Spelling submenu as it is when the More menu opens.
    static QMenu* openSpellingMenu(DashboardToolbar& toolbar) {
        emit toolbar.pageMenu()->aboutToShow();
        return toolbar.spellingMenu();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        m_site = std::make_unique<LoopbackSite>([](const QString&, int) {
            return QStringLiteral("<title>note</title><body style='margin:0'>"
                                  "<textarea id='note' style='font:28px sans-serif;width:760px;height:80px;"
                                  "padding:4px;border:1px solid;line-height:36px'></textarea></body>");
        });
        AppServices::instance().settings.dashboardBaseUrl = m_site->url({});
        m_profiles = startProfiles({QStringLiteral("en-US")});
    }

    void init() {
        if (!m_control)
            m_control = openNote(*m_profiles);
        QVERIFY(m_control);
    }

    void cleanupTestCase() {
        if (m_profiles)
            closeControl();
        m_profiles.reset();
        m_site.reset();
    }

    // --- The shipped dictionaries and the system's languages -----------------------------

    void theBuildShipsTheDictionaries() {
        const QStringList expected{"de-DE", "en-GB", "en-US", "es-ES", "fr-FR",
                                   "it-IT", "nl-NL", "pt-BR", "pt-PT"};
        QCOMPARE(spelling::shippedLanguages(builtDictionaries()), expected);
    }

    void systemLanguagesChooseTheDictionaries_data() {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QStringList>("shipped");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"de-DE", "en-GB", "en-US", "es-ES", "fr-FR",
                              "it-IT", "nl-NL", "pt-BR", "pt-PT"};
        QTest::newRow("British English") << QStringList{"en-GB", "en"} << all << QStringList{"en-GB"};
        QTest::newRow("English alone") << QStringList{"en"} << all << QStringList{"en-US"};
        QTest::newRow("Australian English") << QStringList{"en-AU"} << all << QStringList{"en-GB"};
        QTest::newRow("Philippine English") << QStringList{"en-PH"} << all << QStringList{"en-US"};
        QTest::newRow("Austrian German") << QStringList{"de-AT", "de"} << all << QStringList{"de-DE"};
        QTest::newRow("Brazilian Portuguese") << QStringList{"pt-BR"} << all << QStringList{"pt-BR"};
        QTest::newRow("Portuguese of Portugal") << QStringList{"pt-PT", "pt"} << all << QStringList{"pt-PT"};
        QTest::newRow("Portuguese of Angola") << QStringList{"pt-AO"} << all << QStringList{"pt-PT"};
        QTest::newRow("Portuguese alone: Brazil's") << QStringList{"pt"} << all << QStringList{"pt-BR"};
        QTest::newRow("English, then the British variant")
            << QStringList{"en", "en-GB"} << all << QStringList{"en-US", "en-GB"};
        QTest::newRow("Mexican Spanish") << QStringList{"es-MX"} << all << QStringList{"es-ES"};
        QTest::newRow("Belgian Dutch, then French")
            << QStringList{"nl-BE", "fr-BE", "fr"} << all << QStringList{"nl-NL", "fr-FR"};
        QTest::newRow("underscores") << QStringList{"it_IT"} << all << QStringList{"it-IT"};
        QTest::newRow("none shipped: American English")
            << QStringList{"ja-JP", "ja"} << all << QStringList{"en-US"};
        QTest::newRow("language not shipped: the one there is")
            << QStringList{"de-CH"} << QStringList{"en-US", "de-AT"} << QStringList{"de-AT"};
        QTest::newRow("no dictionaries") << QStringList{"en-US"} << QStringList{} << QStringList{};
    }

    void systemLanguagesChooseTheDictionaries() {
        QFETCH(QStringList, uiLanguages);
        QFETCH(QStringList, shipped);
        QFETCH(QStringList, expected);
        QCOMPARE(spelling::languagesForSystem(uiLanguages, shipped), expected);
    }

    // Until the merchant chooses, the profile checks in the system's languages; the choice,
    // "Off" included, is the profile's from then on, over a restart.
    void profileFollowsTheSystemUntilTheMerchantChooses() {
        const auto other = QStringLiteral("other-merchant");
        {
            auto profiles = startProfiles({QStringLiteral("de-AT"), QStringLiteral("en-US")});
            QCOMPARE(profiles->spellingLanguages(other), (QStringList{"de-DE", "en-US"}));
            auto* engineProfile = profiles->profile(other);
            QVERIFY(engineProfile->isSpellCheckEnabled());
            QCOMPARE(engineProfile->spellCheckLanguages(), (QStringList{"de-DE", "en-US"}));
            profiles->setSpellingLanguages(other, {});
            QVERIFY(!engineProfile->isSpellCheckEnabled());
        }
        auto profiles = startProfiles({QStringLiteral("de-AT")});
        QVERIFY(profiles->spellingLanguages(other).isEmpty());
        QVERIFY(!profiles->profile(other)->isSpellCheckEnabled());
        profiles->setSpellingLanguages(other, {QStringLiteral("fr-FR")});
        QCOMPARE(profiles->profile(other)->spellCheckLanguages(), QStringList{"fr-FR"});
        // Removing the user profile takes its settings with its data.
        profiles->removeData(other);
        QCOMPARE(profiles->spellingLanguages(other), QStringList{"de-DE"});
    }

    // --- The page's context menu ------------------------------------------------------------

    // A misspelled word gets the shipped dictionary's suggestions in the context menu, and the
    // one chosen replaces it in the field. Each language's own words, in its own dictionary.
    void suggestionReplacesTheMisspelledWord_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("suggestion");
        QTest::newRow("American English") << "en-US"
                                          << "I "
                                          << "recieve"
                                          << "receive";
        QTest::newRow("British English") << "en-GB"
                                         << "the "
                                         << "color"
                                         << "colour";
        QTest::newRow("German") << "de-DE"
                                << "ein "
                                << "Fahrad"
                                << "Fahrrad";
        QTest::newRow("French") << "fr-FR"
                                << "le "
                                << "francais"
                                << "français";
        QTest::newRow("Brazilian Portuguese") << "pt-BR"
                                              << "o "
                                              << "coracao"
                                              << "coração";
        QTest::newRow("Dutch") << "nl-NL"
                               << "de "
                               << "fietz"
                               << "fiets";
    }

    void suggestionReplacesTheMisspelledWord() {
        QFETCH(QString, language);
        QFETCH(QString, prefix);
        QFETCH(QString, word);
        QFETCH(QString, suggestion);
        m_control->setSpellingLanguages({language});
        QVERIFY(typeNote(prefix + word + QStringLiteral(" ok")));
        auto* menu = menuOverMisspelled(prefix, word);
        QVERIFY2(menu, qPrintable(word + " was never marked misspelled"));
        const auto suggestions = view()->lastContextMenuRequest()->spellCheckerSuggestions();
        QVERIFY2(suggestions.contains(suggestion), qPrintable(suggestions.join(u',')));
        // The menu offers them first, then "Add to dictionary", then the safe entries.
        const auto texts = textsOf(menu);
        const auto shown = suggestions.mid(0, DashboardView::suggestionsShown);
        QCOMPARE(texts.mid(0, shown.size()), shown);
        QCOMPARE(texts.value(shown.size()), QStringLiteral("Add to dictionary"));
        for (auto* action : menu->actions().mid(shown.size() + 1))
            QVERIFY2(action->isSeparator() || pageActions().contains(action), qPrintable(action->text()));
        entryOf(menu, suggestion)->trigger();
        closeMenu(menu);
        QTRY_COMPARE(noteText(), prefix + suggestion + QStringLiteral(" ok"));
    }

    // The More menu's Spelling entries switch the profile's languages: a word that one
    // dictionary has is misspelled in another, and "Off" stops the checking.
    void spellingMenuSwitchesTheLanguages() {
        QWidget host;
        auto toolbar = toolbarFor(*m_control, host);
        m_control->setSpellingLanguages({QStringLiteral("en-US")});
        auto* menu = openSpellingMenu(*toolbar);
        QCOMPARE(menu->accessibleName(), QStringLiteral("Spelling"));
        QCOMPARE(textsOf(menu),
                 (QStringList{"American English (United States)", "British English (United Kingdom)",
                              "Deutsch", "Español de España", "Français", "Italiano", "Nederlands",
                              "Português (Brasil)", "Português europeu (Portugal)", "Off"}));
        for (auto* entry : menu->actions())
            if (!entry->isSeparator()) {
                QVERIFY(entry->isCheckable());
                QCOMPARE(entry->isChecked(), entry->text() == u"American English (United States)");
            }

        QVERIFY(typeNote(QStringLiteral("the colour ok")));
        QVERIFY(menuOverMisspelled(QStringLiteral("the "), QStringLiteral("colour")));
        QVERIFY(
            view()->lastContextMenuRequest()->spellCheckerSuggestions().contains(QStringLiteral("color")));
        closeMenu(qobject_cast<QMenu*>(QApplication::activePopupWidget()));

        // British English in, American out: one language at a time is added or taken away.
        entryOf(openSpellingMenu(*toolbar), "British English (United Kingdom)")->trigger();
        QCOMPARE(m_control->spellingLanguages(), (QStringList{"en-US", "en-GB"}));
        entryOf(openSpellingMenu(*toolbar), "American English (United States)")->trigger();
        QCOMPARE(m_control->spellingLanguages(), QStringList{"en-GB"});
        menu = openSpellingMenu(*toolbar);
        QVERIFY(entryOf(menu, "British English (United Kingdom)")->isChecked());
        QVERIFY(!entryOf(menu, "American English (United States)")->isChecked());
        QVERIFY(!entryOf(menu, "Off")->isChecked());
        // Checked in British English once the engine has its dictionary: the American spelling
        // is marked, and, typed before a word marked in both, the British one is not.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return typeNote(QStringLiteral("the color ok")) &&
                       menuOverMisspelled(QStringLiteral("the "), QStringLiteral("color"), 3000);
            },
            30000));
        closeMenu(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QVERIFY(typeNote(QStringLiteral("the colour colr ok")));
        QVERIFY(menuOverMisspelled(QStringLiteral("the colour "), QStringLiteral("colr")));
        closeMenu(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QCOMPARE(misspelledAt(QStringLiteral("the "), QStringLiteral("colour")), QString());

        entryOf(openSpellingMenu(*toolbar), "Off")->trigger();
        QVERIFY(m_control->spellingLanguages().isEmpty());
        menu = openSpellingMenu(*toolbar);
        QVERIFY(entryOf(menu, "Off")->isChecked());
        QVERIFY(!entryOf(menu, "British English (United Kingdom)")->isChecked());
        // Off, a misspelled word gets no spelling entries.
        QVERIFY(typeNote(QStringLiteral("the colr ok")));
        auto* pageMenu = rightClickWord(QStringLiteral("the "), QStringLiteral("colr"));
        QVERIFY(pageMenu);
        QVERIFY(!entryOf(pageMenu, "Add to dictionary"));
        closeMenu(pageMenu);
        entryOf(openSpellingMenu(*toolbar), "Deutsch")->trigger();
        QCOMPARE(m_control->spellingLanguages(), QStringList{"de-DE"});
    }

    // "Add to dictionary" keeps the word in the profile's own list: the menu offers nothing
    // more for it at once, and the engine accepts it from the profile's next start, after a
    // Logout (its site data gone) as after a restart of the program.
    void addedWordSurvivesARestart_data() {
        QTest::addColumn<bool>("restartProgram");
        QTest::newRow("profile started again after a Logout") << false;
        QTest::newRow("program started again") << true;
    }

    void addedWordSurvivesARestart() {
        QFETCH(bool, restartProgram);
        const auto word = restartProgram ? QStringLiteral("Merchantdesk") : QStringLiteral("Quickpay");
        m_control->setSpellingLanguages({QStringLiteral("en-US")});
        QVERIFY(typeNote(word + QStringLiteral(" ok")));
        auto* menu = menuOverMisspelled({}, word);
        QVERIFY(menu);
        auto* add = entryOf(menu, "Add to dictionary");
        QVERIFY(add);
        add->trigger();
        closeMenu(menu);
        QVERIFY(m_profiles->dictionaryWords(key).contains(word));
        // This run's profile: no suggestions and no "Add to dictionary" for it any more.
        menu = rightClickWord({}, word);
        QVERIFY(menu);
        for (auto* action : menu->actions())
            QVERIFY2(action->isSeparator() || pageActions().contains(action), qPrintable(action->text()));
        closeMenu(menu);

        if (restartProgram) {
            closeControl();
            m_profiles = startProfiles({QStringLiteral("de-DE")});
        } else {
            QSignalSpy settled(m_profiles.get(), &WebProfiles::settled);
            m_control->clearCookiesAndStorage();
            closeControl();
            // The profile has gone with the site data; the next use starts a fresh one.
            QTRY_VERIFY(!settled.isEmpty());
        }
        m_control = openNote(*m_profiles);
        QVERIFY(m_control);
        // The profile's choice of language came along.
        QCOMPARE(m_control->spellingLanguages(), QStringList{"en-US"});
        // Typed before a word that is marked, the merchant's word is not.
        QVERIFY(typeNote(word + QStringLiteral(" recieve ok")));
        QVERIFY(menuOverMisspelled(word + u' ', QStringLiteral("recieve")));
        closeMenu(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QCOMPARE(misspelledAt({}, word), QString());
    }
};

MD_BROWSER_TEST_MAIN(TestSpelling)
#include "tst_spelling.moc"
