/*
 * Turns the toolbar's buttons, menu entries and shortcuts into calls of the functions in Handlers,
 * which the toolbar keeps as a member. The constructor lays out the row first and then has
 * addPageActions hang the menu on the finished More button. Shortcuts are QActions added to the
 * keys' host: those of a button press the button, those of a page action call their function
 * directly. Settings that can change elsewhere, notifications and spelling, are not cached between
 * openings but asked for again when the menu is about to show.
 */
#include "DashboardToolbar.h"

#include "core/platform/SpellingLanguages.h"
#include "theme/Theme.h"
#include "ui/Components/AboutDialog.h"
#include "ui/Components/UpdatePrompt.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <utility>

DashboardToolbar::DashboardToolbar(QWidget* keysHost, Handlers handlers, QWidget* parent)
    : QWidget(parent)
    , m_keysHost(keysHost)
    , m_handlers(std::move(handlers)) {
    setObjectName(QStringLiteral("toolbar"));
    setAccessibleName(QStringLiteral("Toolbar"));
    // A child widget paints no background of its own unless this is set; the colour put into the
    // palette below would not show without it.
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, theme::toolbar);
    setPalette(palette);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Read from the member: the handlers parameter has been moved from by now, and its functions
    // can no longer be relied on.
    const auto& on = m_handlers;
    row->addWidget(button(keysHost, QStringLiteral("Home"), on.home, QKeySequence(Qt::ALT | Qt::Key_Home)));
    row->addWidget(
        button(keysHost, QStringLiteral("Add User"), on.addUser, QKeySequence(Qt::CTRL | Qt::Key_N)));
    row->addWidget(button(keysHost, QStringLiteral("Contact"), on.contact, QKeySequence(Qt::Key_F1)));
    row->addWidget(button(keysHost, QStringLiteral("Refresh"), on.refresh, QKeySequence(Qt::Key_F5)));
    row->addStretch(1);
    // Made without an action, so button() connects nothing to its click; addPageActions connects
    // the click that opens the menu.
    auto* more = button(keysHost, QStringLiteral("More"), {}, QKeySequence(Qt::ALT | Qt::Key_F));
    more->setAccessibleDescription(QStringLiteral("Print, find in page, zoom"));
    row->addWidget(more);
    row->addWidget(button(keysHost, QStringLiteral("Logout"), on.logout,
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)));
    addPageActions(more);
}

// The button is returned without a parent: the layout it is added to gives it one. keysHost is
// used only when there is a shortcut.
QPushButton* DashboardToolbar::button(QWidget* keysHost, const QString& label, std::function<void()> action,
                                      const QKeySequence& shortcut) {
    auto* button = new QPushButton(label);
    button->setAccessibleName(label);
    if (!shortcut.isEmpty()) {
        // The label Refresh with F5 gives "Refresh (F5)"; NativeText spells the keys the way the
        // platform does.
        button->setToolTip(QStringLiteral("%1 (%2)").arg(label, shortcut.toString(QKeySequence::NativeText)));
        // On the dashboard rather than the button, so that the keys work wherever the focus is
        // in it, the page included, and not while a dialog holds it.
        auto* keys = new QAction(button);
        keys->setShortcut(shortcut);
        keys->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The keys go through click(), so they run the same action as the mouse and do nothing
        // while the button is disabled.
        QObject::connect(keys, &QAction::triggered, button, &QPushButton::click);
        keysHost->addAction(keys);
    }
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(theme::onDarkButtonStyle(QStringLiteral("padding: 10px 16px; font-size: 14px;")));
    // Calling an empty std::function throws, so a button without an action gets no connection
    // here.
    if (action)
        QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

// Makes an action whose keys work in the dashboard and returns it, for the caller to put in a menu
// or leave out. m_keysHost owns the action, while the connection has the toolbar as its context
// and ends with it. run must hold a function, because it is called without a check.
QAction* DashboardToolbar::addPageAction(const QString& text, const QList<QKeySequence>& keys,
                                         std::function<void()> run) {
    auto* action = new QAction(text, m_keysHost);
    // A key twice in one action is ambiguous to Qt and does nothing: the platform's Back may be
    // Alt+Left itself.
    QList<QKeySequence> distinct;
    for (const auto& key : keys)
        if (!distinct.contains(key))
            distinct.append(key);
    action->setShortcuts(distinct);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_keysHost->addAction(action);
    return action;
}

// Made again each time the More menu opens: the profile's languages may have changed, and an
// update may ship other dictionaries. Several languages may be checked at once.
void DashboardToolbar::fillSpellingMenu() {
    // The entries of the last opening belong to this menu, so clear() deletes them and their
    // connections go with them.
    m_spellingMenu->clear();
    // A list whose handler is not set counts as empty. With no shipped languages the menu holds
    // just "Off".
    const auto shipped =
        m_handlers.shippedSpellingLanguages ? m_handlers.shippedSpellingLanguages() : QStringList();
    const auto current = m_handlers.spellingLanguages ? m_handlers.spellingLanguages() : QStringList();
    const auto set = [this](const QStringList& languages) {
        if (m_handlers.setSpellingLanguages)
            m_handlers.setSpellingLanguages(languages);
    };
    // The shown name comes first, for sorting; the language comes second, in the form the handlers
    // take and return.
    QList<std::pair<QString, QString>> entries;
    for (const auto& language : shipped)
        entries.append({spelling::displayName(language, shipped), language});
    // Compared by the rules of the user's locale, so that accented names do not all land after Z.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first.localeAwareCompare(b.first) < 0; });
    for (const auto& [name, language] : std::as_const(entries)) {
        auto* entry = m_spellingMenu->addAction(name);
        entry->setCheckable(true);
        entry->setChecked(current.contains(language));
        entry->setData(language);
        // A language added keeps the others; the last one taken away turns checking off.
        connect(entry, &QAction::triggered, this, [set, current, language](bool checked) {
            // Starts from the list read when the menu was filled. With A and B on, checking C
            // sends A, B, C, and unchecking B sends A. Removing the language first keeps it from
            // being listed twice. A language that is on but not shipped has no entry here, yet
            // stays in the list that is sent.
            auto languages = current;
            languages.removeAll(language);
            if (checked)
                languages.append(language);
            set(languages);
        });
    }
    if (!entries.isEmpty())
        m_spellingMenu->addSeparator();
    auto* off = m_spellingMenu->addAction(QStringLiteral("Off"));
    off->setCheckable(true);
    off->setChecked(current.isEmpty());
    // Sends the empty list whether the entry was checked or not; its mark is set afresh when the
    // menu opens next.
    connect(off, &QAction::triggered, this, [set] { set({}); });
}

// Builds the More menu and the actions behind it, and connects the button that opens it. It reads
// m_keysHost and m_handlers, so both must be set before the call.
void DashboardToolbar::addPageActions(QPushButton* menuButton) {
    using Action = WebControl::PageAction;
    m_pageMenu = new QMenu(menuButton);
    m_pageMenu->setObjectName(QStringLiteral("pageMenu"));
    m_pageMenu->setAccessibleName(QStringLiteral("More"));
    // Makes the action and records it for pageAction(), but leaves adding it to the menu to the
    // caller. That is how Exit Full Screen has an action and a key without a menu entry.
    const auto entry = [this](Action action, const QString& text, const QList<QKeySequence>& keys) {
        auto* item = addPageAction(text, keys, [this, action] { m_handlers.pageAction(action); });
        m_pageActions.insert(action, item);
        return item;
    };
    m_pageMenu->addAction(
        entry(Action::Find, QStringLiteral("Find in Page…"), {QKeySequence(Qt::CTRL | Qt::Key_F)}));
    m_pageMenu->addAction(
        entry(Action::Print, QStringLiteral("Print…"), {QKeySequence(Qt::CTRL | Qt::Key_P)}));
    m_pageMenu->addAction(entry(Action::SaveAsPdf, QStringLiteral("Save as PDF…"),
                                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}));
    // Made directly rather than through entry: it has no keys and stands for no PageAction.
    // m_keysHost owns it; the menu just shows it.
    m_printingAction = new QAction(QStringLiteral("Printing…"), m_keysHost);
    m_printingAction->setToolTip(QStringLiteral("The printer and paper of receipts"));
    connect(m_printingAction, &QAction::triggered, this, [this] {
        if (m_handlers.printing)
            m_handlers.printing();
    });
    m_pageMenu->addAction(m_printingAction);
    m_pageMenu->addSeparator();
    // Ctrl+= as well: on most layouts plus needs Shift.
    m_pageMenu->addAction(
        entry(Action::ZoomIn, QStringLiteral("Zoom In"),
              {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}));
    m_pageMenu->addAction(
        entry(Action::ZoomOut, QStringLiteral("Zoom Out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}));
    m_pageMenu->addAction(
        entry(Action::ZoomReset, QStringLiteral("Actual Size"), {QKeySequence(Qt::CTRL | Qt::Key_0)}));
    m_pageMenu->addSeparator();
    m_pageMenu->addAction(entry(Action::Back, QStringLiteral("Back"),
                                {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence::Back}));
    m_pageMenu->addAction(entry(Action::Forward, QStringLiteral("Forward"),
                                {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence::Forward}));
    // A setting of the web profile: the menu shows it as it is each time it opens.
    m_pageMenu->addSeparator();
    m_notificationsAction = new QAction(QStringLiteral("Notifications"), m_keysHost);
    m_notificationsAction->setCheckable(true);
    m_notificationsAction->setToolTip(QStringLiteral("Show the dashboard's notifications"));
    // triggered, not toggled: the setChecked below would emit toggled too, and opening the menu
    // would then write the setting back.
    connect(m_notificationsAction, &QAction::triggered, this,
            [this](bool checked) { m_handlers.setNotificationsEnabled(checked); });
    connect(m_pageMenu, &QMenu::aboutToShow, this,
            [this] { m_notificationsAction->setChecked(m_handlers.notificationsEnabled()); });
    m_pageMenu->addAction(m_notificationsAction);
    m_spellingMenu = m_pageMenu->addMenu(QStringLiteral("Spelling"));
    m_spellingMenu->setObjectName(QStringLiteral("spellingMenu"));
    m_spellingMenu->setAccessibleName(QStringLiteral("Spelling"));
    m_spellingMenu->menuAction()->setToolTip(
        QStringLiteral("The languages the dashboard's fields are checked in"));
    connect(m_pageMenu, &QMenu::aboutToShow, this, &DashboardToolbar::fillSpellingMenu);
    // The computer's own settings, whichever profile is open.
    m_backgroundEntries = addBackgroundEntries(m_pageMenu, this);
    UpdatePrompt::instance().addMenuEntry(m_pageMenu, this);
    addAboutEntry(m_pageMenu, this);
    // Not in the menu: only while the page shows something in full screen.
    entry(Action::ExitFullScreen, QStringLiteral("Exit Full Screen"), {QKeySequence(Qt::Key_Escape)})
        ->setEnabled(false);
    // F5 is the Refresh button's own.
    addPageAction(QStringLiteral("Reload"), {QKeySequence(Qt::CTRL | Qt::Key_R)}, m_handlers.refresh);
    connect(menuButton, &QPushButton::clicked, m_pageMenu, [this, menuButton] {
        // Puts the menu's top right corner at the button's bottom right corner. A button 80 wide
        // and 40 high at (900, 0) gives (980, 40); a menu 200 wide then opens at (780, 40).
        m_pageMenu->popup(menuButton->mapToGlobal(QPoint(menuButton->width(), menuButton->height())) -
                          QPoint(m_pageMenu->sizeHint().width(), 0));
    });
}
