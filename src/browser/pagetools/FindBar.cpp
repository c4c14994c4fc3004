/*
 * Searches the page for the field's text and shows how many matches there are. Typing, Enter, F3,
 * the buttons and a finished page load all end in one search method, which reads the field afresh,
 * so no query is stored apart from it. The engine answers later through a callback, and that
 * answer sets the count and enables the buttons. The position among the matches is kept by the
 * engine: asking for the same text again moves on by one.
 */
#include "FindBar.h"

#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

constexpr int buttonSide = 32;

// Made without a parent; adding it to the bar's layout gives it one. With tab focus only, a mouse
// click leaves the cursor in the search field. The accessible name stands in for the glyph, which
// a screen reader could not read sensibly.
QPushButton* iconButton(const QString& glyph, const QString& name, const QString& keys) {
    auto* button = new QPushButton(glyph);
    button->setAccessibleName(name);
    button->setToolTip(QStringLiteral("%1 (%2)").arg(name, keys));
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(buttonSide, buttonSide);
    return button;
}

} // namespace

FindBar::FindBar(QWebEngineView* view, QWidget* parent)
    : QFrame(parent)
    , m_view(view) {
    setObjectName(QStringLiteral("findBar"));
    setAccessibleName(QStringLiteral("Find in page"));
    setAutoFillBackground(true);
    // The glyphs are in every system font.
    setStyleSheet(QStringLiteral("#findBar { background: %1; border: none; border-bottom: 1px solid %2; }"
                                 "#findBar QLineEdit { background: %2; border: none; border-radius: %3px;"
                                 " padding: 4px 8px; }"
                                 "#findBar QLabel { color: %4; }"
                                 "#findBar QPushButton { background: transparent; color: %5; border: none;"
                                 " border-radius: %6px; }"
                                 "#findBar QPushButton:hover { background: %7; }"
                                 "#findBar QPushButton:disabled { color: %8; }")
                      .arg(theme::surface.name(), theme::fieldPanel.name())
                      .arg(theme::smallRadius)
                      .arg(theme::mutedText.name(), theme::icon.name())
                      .arg(buttonSide / 2)
                      .arg(theme::rgba(Qt::black, theme::hoverAlpha), theme::busyButton.name()) +
                  theme::focusRingStyle(QStringLiteral("#findBar QPushButton")));

    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setAccessibleName(QStringLiteral("Find in page"));
    m_field->setPlaceholderText(QStringLiteral("Find in page"));
    m_field->setFont(theme::pixelFont(m_field->font(), 14));
    m_field->setMinimumWidth(240);
    // Enter goes to the field, not to the bar, so it has to be caught there.
    m_field->installEventFilter(this);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("findCount"));
    m_count->setFont(theme::pixelFont(m_count->font(), 13));
    m_count->setMinimumWidth(90);
    m_count->setAccessibleName(QStringLiteral("Matches"));
    m_previous =
        iconButton(QStringLiteral("\u2191"), QStringLiteral("Previous match"), QStringLiteral("Shift+F3"));
    m_next = iconButton(QStringLiteral("\u2193"), QStringLiteral("Next match"), QStringLiteral("F3"));
    auto* close =
        iconButton(QStringLiteral("\u00d7"), QStringLiteral("Close find bar"), QStringLiteral("Esc"));
    close->setFont(theme::pixelFont(close->font(), 20));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(m_field);
    row->addWidget(m_count);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addStretch(1);
    row->addWidget(close);

    // textEdited reports the user's typing but not setText, so code that fills the field must
    // start the search itself.
    connect(m_field, &QLineEdit::textEdited, this, [this] { find(false); });
    connect(m_next, &QPushButton::clicked, this, &FindBar::findNext);
    connect(m_previous, &QPushButton::clicked, this, &FindBar::findPrevious);
    connect(close, &QPushButton::clicked, this, &FindBar::dismiss);
    // F3 goes on while the page has the focus; only a visible bar's shortcuts are active.
    new QShortcut(QKeySequence(Qt::Key_F3), this, this, &FindBar::findNext, Qt::WindowShortcut);
    new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this, this, &FindBar::findPrevious,
                  Qt::WindowShortcut);
    // Unlike F3, Esc works only while the focus is inside the bar; elsewhere the page keeps the
    // key for its own use.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &FindBar::dismiss,
                  Qt::WidgetWithChildrenShortcut);
    // Tied to the page the view holds now, so the view must have its final page before the bar is
    // made. A hidden bar does not search, since that would bring the highlight back after it was
    // dismissed.
    if (m_view)
        // A new page has other matches; the old count would lie.
        connect(m_view->page(), &QWebEnginePage::loadFinished, this, [this] {
            if (isVisible() && !m_field->text().isEmpty())
                find(false);
        });
    // An empty text with an empty result leaves the count blank and both buttons disabled until a
    // search has answered.
    showCount({}, QWebEngineFindTextResult());
    hide();
}

void FindBar::open() {
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    if (!m_field->text().isEmpty())
        find(false);
}

// The field keeps its text for the next opening. Hiding comes before the focus change because Qt
// moves the focus on by itself when a focused widget disappears; the page then gets it last.
// Searching for an empty string is how the engine clears its highlight.
void FindBar::dismiss() {
    if (!isVisible())
        return;
    hide();
    if (m_view) {
        m_view->page()->findText(QString());
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

void FindBar::findNext() {
    find(false);
}

void FindBar::findPrevious() {
    find(true);
}

QString FindBar::countText() const {
    return m_count->text();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter are different keys in Qt. Only the Shift bit is tested, as
        // the keypad adds a modifier of its own. Returning true keeps the key from the field.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void FindBar::find(bool backward) {
    if (!m_view)
        return;
    const auto text = m_field->text();
    // Resets the count at once instead of waiting for an answer. A late answer to the text just
    // deleted no longer equals the field and is dropped.
    if (text.isEmpty()) {
        m_view->page()->findText(QString());
        showCount(text, QWebEngineFindTextResult());
        return;
    }
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    // The search can outlive the bar, so the callback holds a guarded pointer and its own copy of
    // the text.
    QPointer<FindBar> self(this);
    m_view->page()->findText(text, flags, [self, text](const QWebEngineFindTextResult& result) {
        // Answers to what was typed before come late; only the field's text counts.
        if (self && self->m_field->text() == text)
            self->showCount(text, result);
    });
}

void FindBar::showCount(const QString& text, const QWebEngineFindTextResult& result) {
    QString shown;
    if (!text.isEmpty())
        shown = result.numberOfMatches() == 0
                    ? QStringLiteral("No matches")
                    : QStringLiteral("%1 of %2").arg(result.activeMatch()).arg(result.numberOfMatches());
    m_count->setText(shown);
    // Screen readers get the count itself, or the label's general name while there is nothing to
    // read.
    m_count->setAccessibleName(shown.isEmpty() ? QStringLiteral("Matches") : shown);
    // Covers the empty field too, whose result has no matches. The F3 shortcuts do not go through
    // the buttons and still search when these are disabled.
    const bool any = result.numberOfMatches() > 0;
    m_next->setEnabled(any);
    m_previous->setEnabled(any);
    // Also sent when an emptied field clears the count, without any answer from the engine.
    emit countShown();
}
