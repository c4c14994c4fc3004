#include "DashboardPage.h"

#include "core/Diagnostics.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QRegularExpression>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineNewWindowRequest>
#include <QWheelEvent>

namespace {

bool isWebAddress(const QUrl& url) {
    return url.scheme() == u"https" || url.scheme() == u"http";
}

QString consoleLevelName(QWebEnginePage::JavaScriptConsoleMessageLevel level) {
    switch (level) {
    case QWebEnginePage::InfoMessageLevel:
        return QStringLiteral("info");
    case QWebEnginePage::WarningMessageLevel:
        return QStringLiteral("warning");
    case QWebEnginePage::ErrorMessageLevel:
        return QStringLiteral("error");
    }
    return QStringLiteral("message");
}

// Every address in a console message as a diagnostic line may show it, and no query left
// behind a path either.
QString withoutQueries(QString text) {
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>()]+)"));
    static const QRegularExpression query(QStringLiteral(R"(\?[^\s"'<>()]+)"));
    QString result;
    qsizetype from = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        result += text.mid(from, match.capturedStart() - from);
        result += addressForDiagnostics(QUrl(match.captured()));
        from = match.capturedEnd();
    }
    result += text.mid(from);
    return result.replace(query, QString());
}

} // namespace

DashboardPage::DashboardPage(QWebEngineProfile* profile, NavigationRules rules, bool writesConsole,
                             QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_rules(std::move(rules))
    , m_writesConsole(writesConsole) {
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        auto refused = error;
        refused.rejectCertificate();
        diagnosticLine(QStringLiteral("Refused the certificate of %1: %2")
                           .arg(error.url().host().isEmpty() ? error.url().scheme() : error.url().host(),
                                error.description()));
        emit certificateRefused(error.url(), error.description());
    });
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &DashboardPage::answerPermissionRequest);
    // The engine's tools for developers stay out of reach, whatever asks for them.
    for (const auto tool : {InspectElement, ViewSource, SavePage})
        action(tool)->setEnabled(false);
    // A new document starts with its dialogs allowed, as in any browser.
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        m_dialogTimes.clear();
        m_dialogsStopped = false;
    });
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (isWebAddress(url) && m_rules.allows(url)) {
            m_lastAllowedUrl = url;
            return;
        }
        // The engine asks nothing before the main frame goes to the blank page, which a frame
        // of another site can send it to; seen only once there, it goes back to the dashboard.
        if (url == QUrl(QStringLiteral("about:blank")) && m_lastAllowedUrl.isValid()) {
            diagnosticLine(QStringLiteral("Refused the page's navigation to %1; back to %2")
                               .arg(addressForDiagnostics(url), addressForDiagnostics(m_lastAllowedUrl)));
            QMetaObject::invokeMethod(
                this, [this] { load(m_lastAllowedUrl); }, Qt::QueuedConnection);
        }
    });
}

void DashboardPage::noteUserInput() {
    m_lastUserInput = std::chrono::steady_clock::now();
    m_downloadInput = m_lastUserInput;
}

void DashboardPage::noteNavigation(const QUrl& url, bool isMainFrame) {
    constexpr qsizetype kept = 32;
    if (m_navigations.size() >= kept)
        m_navigations.removeFirst();
    m_navigations.append({url.adjusted(QUrl::RemoveFragment), isMainFrame, std::chrono::steady_clock::now()});
}

std::optional<QString> DashboardPage::downloadRefusal(const QUrl& url) {
    const auto now = std::chrono::steady_clock::now();
    const auto address = url.adjusted(QUrl::RemoveFragment);
    const auto came = std::find_if(m_navigations.crbegin(), m_navigations.crend(),
                                   [&](const Navigation& navigation) { return navigation.url == address; });
    const bool known = came != m_navigations.crend();
    // The click goes with the check, whatever its outcome: one press, one download.
    const auto input = std::exchange(m_downloadInput, std::nullopt);
    if (known && !came->mainFrame && !m_rules.allows(url))
        return QStringLiteral("it came from a frame of another site");
    if (!known && url.scheme() != u"data" && !isOwnAddress(url))
        return QStringLiteral("it came from another site");
    if (!input || now - *input > userActivationSpan)
        return QStringLiteral("no click or key press of the merchant's came before it");
    return std::nullopt;
}

bool DashboardPage::takeUserActivation() {
    const auto last = std::exchange(m_lastUserInput, std::nullopt);
    return last && std::chrono::steady_clock::now() - *last <= userActivationSpan;
}

bool DashboardPage::isOwnAddress(const QUrl& url) const {
    // A blob's address carries the origin that made it: blob:https://host/uuid.
    if (url.scheme() == u"blob")
        return m_rules.allows(QUrl(url.path()));
    return m_rules.allows(url);
}

bool DashboardPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    noteNavigation(url, isMainFrame);
    // Embedded payment widgets and maps load as the page wants.
    if (!isMainFrame)
        return true;
    if (type == NavigationTypeTyped || type == NavigationTypeReload || type == NavigationTypeBackForward) {
        // The application's own load, or a page the browser has shown already. Web addresses
        // only: the screens have checked the first address's origin, and nothing from
        // outside opens a file, data or a script.
        if (type == NavigationTypeTyped) {
            m_lastUserInput.reset();
            m_downloadInput.reset();
        }
        if (isWebAddress(url) || isOwnAddress(url))
            return true;
        diagnosticLine(QStringLiteral("Refused to open %1 in the dashboard").arg(addressForDiagnostics(url)));
        return false;
    }
    // A click spends itself on the navigation it started, whichever way that goes.
    const bool byMerchant = (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted ||
                             type == NavigationTypeOther) &&
                            takeUserActivation();
    if (isOwnAddress(url))
        return true;
    if (byMerchant && type == NavigationTypeLinkClicked && isWebAddress(url)) {
        diagnosticLine(QStringLiteral("Opening %1 in the system's browser").arg(addressForDiagnostics(url)));
        // After the engine's call has returned: the system's handler may take its time.
        QMetaObject::invokeMethod(
            this, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
        return false;
    }
    diagnosticLine(QStringLiteral("Refused the page's navigation to %1").arg(addressForDiagnostics(url)));
    return false;
}

DashboardPage::WindowVerdict DashboardPage::judgeNewWindow(const QWebEngineNewWindowRequest& request) const {
    const auto url = request.requestedUrl();
    if (!request.isUserInitiated()) {
        diagnosticLine(
            QStringLiteral("Refused a window the page opened by itself: %1").arg(addressForDiagnostics(url)));
        return WindowVerdict::Refuse;
    }
    // A blank window is the page's own, for it to write into.
    if (url.isEmpty() || url == QUrl(QStringLiteral("about:blank")) || isOwnAddress(url))
        return WindowVerdict::Open;
    if (isWebAddress(url)) {
        diagnosticLine(QStringLiteral("Opening %1 in the system's browser").arg(addressForDiagnostics(url)));
        return WindowVerdict::OpenInSystemBrowser;
    }
    diagnosticLine(QStringLiteral("Refused a window for %1").arg(addressForDiagnostics(url)));
    return WindowVerdict::Refuse;
}

void DashboardPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                             int lineNumber, const QString& sourceId) {
    // Never on standard error, where the engine would put it with link codes in it.
    if (!m_writesConsole)
        return;
    diagnosticLine(QStringLiteral("Page console, %1 at %2:%3: %4")
                       .arg(consoleLevelName(level), addressForDiagnostics(sourceId))
                       .arg(lineNumber)
                       .arg(withoutQueries(message)));
}

namespace {
// The engine asks "leave this page?" for a page's beforeunload as a confirmation with these
// words of its own.
const QString enginesLeaveQuestion =
    QStringLiteral("Are you sure you want to leave this page? Changes that you made may not be saved.");
} // namespace

std::optional<PageDialogAnswer> DashboardPage::raiseDialog(PageDialogQuestion::Kind kind, const QUrl& origin,
                                                           const QString& message,
                                                           const QString& defaultText) {
    if (!m_rules.allows(origin)) {
        diagnosticLine(QStringLiteral("Refused a dialog of %1: a frame of another site")
                           .arg(addressForDiagnostics(origin)));
        return std::nullopt;
    }
    if (m_dialogsStopped)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    m_dialogTimes.removeIf([now](auto when) { return now - when > PageDialogPace::span; });
    PageDialogQuestion question;
    question.kind = kind;
    question.host = hostForDialogs(origin);
    question.message = message;
    question.defaultText = defaultText;
    question.offerToStop = m_dialogTimes.size() >= PageDialogPace::dialogsBeforeOffer;
    m_dialogTimes.append(now);
    auto* view = QWebEngineView::forPage(this);
    const auto answer = askPageDialog(view, question);
    if (answer.stopDialogs)
        m_dialogsStopped = true;
    return answer;
}

void DashboardPage::javaScriptAlert(const QUrl& securityOrigin, const QString& message) {
    raiseDialog(PageDialogQuestion::Kind::Alert, securityOrigin, message);
}

bool DashboardPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message) {
    if (message == enginesLeaveQuestion) {
        // Never kept on a page it cannot ask.
        const auto answer = raiseDialog(PageDialogQuestion::Kind::Leave, securityOrigin,
                                        QStringLiteral("Changes you made may not be saved."));
        return !answer || answer->accepted;
    }
    const auto answer = raiseDialog(PageDialogQuestion::Kind::Confirm, securityOrigin, message);
    return answer && answer->accepted;
}

bool DashboardPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message,
                                     const QString& defaultValue, QString* result) {
    const auto answer = raiseDialog(PageDialogQuestion::Kind::Prompt, securityOrigin, message, defaultValue);
    if (!answer || !answer->accepted)
        return false;
    if (result)
        *result = answer->text;
    return true;
}

void DashboardPage::answerPermissionRequest(const QUrl& origin, Feature feature) {
    bool granted = false;
    if (feature == Notifications) {
        // The dashboard announces new orders this way; no other site may.
        const bool ownOrigin = m_rules.allows(origin);
        granted = ownOrigin && m_notificationsOn && m_notificationsOn();
        if (!granted)
            diagnosticLine(QStringLiteral("Refused notifications to %1%2")
                               .arg(addressForDiagnostics(origin),
                                    ownOrigin ? QStringLiteral(": they are off") : QString()));
    }
    // Left unanswered, a request stays pending for as long as the page lives: the page's
    // geolocation callback never runs and its Notification.requestPermission() never
    // settles. We have no prompt of our own, so everything else is refused.
    setFeaturePermission(origin, feature, granted ? PermissionGrantedByUser : PermissionDeniedByUser);
}

DashboardView::DashboardView(QWidget* parent)
    : QWebEngineView(parent) {
    for (auto* child : children())
        watchInput(child);
}

void DashboardView::watchInput(QObject* child) {
    // The engine's widget inside the view receives the input, not the view itself.
    if (child->isWidgetType())
        child->installEventFilter(this);
}

bool DashboardView::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded)
        watchInput(static_cast<QChildEvent*>(event)->child());
    return QWebEngineView::event(event);
}

bool DashboardView::eventFilter(QObject* watched, QEvent* event) {
    if (takeZoomWheel(event))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::KeyPress:
        if (auto* page = qobject_cast<DashboardPage*>(this->page()))
            page->noteUserInput();
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

bool DashboardView::takeZoomWheel(QEvent* event) {
    if (event->type() != QEvent::Wheel)
        return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier))
        return false;
    // A touchpad sends a notch in many small parts.
    constexpr int notch = QWheelEvent::DefaultDeltasPerStep;
    m_zoomWheelAngle += wheel->angleDelta().y();
    if (const int steps = m_zoomWheelAngle / notch) {
        m_zoomWheelAngle -= steps * notch;
        emit zoomWheel(steps);
    }
    return true;
}

QMenu* DashboardView::createSafeContextMenu() {
    auto* menu = createStandardContextMenu();
    QList<QAction*> safe;
    for (const auto action : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload,
                              QWebEnginePage::Cut, QWebEnginePage::Copy, QWebEnginePage::Paste,
                              QWebEnginePage::SelectAll, QWebEnginePage::CopyLinkToClipboard})
        safe.append(pageAction(action));
    bool separatorDue = false;
    for (auto* action : menu->actions()) {
        if (action->isSeparator()) {
            separatorDue = true;
            menu->removeAction(action);
        } else if (!safe.contains(action)) {
            menu->removeAction(action);
        } else if (std::exchange(separatorDue, false) && menu->actions().indexOf(action) > 0) {
            menu->insertSeparator(action);
        }
    }
    addSpellingEntries(menu);
    return menu;
}

void DashboardView::addSpellingEntries(QMenu* menu) {
    auto* page = qobject_cast<DashboardPage*>(this->page());
    const auto* request = lastContextMenuRequest();
    if (!page || !request || !request->isContentEditable())
        return;
    const auto word = request->misspelledWord();
    const auto& words = page->wordList();
    // Added in this run: the engine learns it only when the profile starts again.
    if (word.isEmpty() || (words.contains && words.contains(word)))
        return;
    auto* first = menu->actions().value(0);
    QList<QAction*> entries;
    for (const auto& suggestion : request->spellCheckerSuggestions().mid(0, suggestionsShown)) {
        auto* replace = new QAction(suggestion, menu);
        replace->setToolTip(
            QStringLiteral("Replace \u201c%1\u201d with \u201c%2\u201d").arg(word, suggestion));
        connect(replace, &QAction::triggered, page,
                [page, suggestion] { page->replaceMisspelledWord(suggestion); });
        entries.append(replace);
    }
    if (words.add) {
        auto* add = new QAction(QStringLiteral("Add to dictionary"), menu);
        connect(add, &QAction::triggered, page, [add = words.add, word] { add(word); });
        entries.append(add);
    }
    menu->insertActions(first, entries);
    if (first)
        menu->insertSeparator(first);
}

void DashboardView::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = createSafeContextMenu();
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QString hostForDialogs(const QUrl& address) {
    auto host = address.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return address.scheme();
    return address.port() == -1 ? host : host + u':' + QString::number(address.port());
}

QString popupWindowTitle(const QString& pageTitle, const QUrl& address) {
    const auto origin = hostForDialogs(address);
    return pageTitle.trimmed().isEmpty() ? origin : pageTitle + QStringLiteral(" — ") + origin;
}
