/*
 * Builds the sign-in form: four labelled entries in panels and a Submit button. CredentialLineEdit
 * is the bare entry, with a reduced context menu and a signal for focus; CredentialField wraps it,
 * adds the label that moves above the text, and keeps it in step with a TextHolder in both
 * directions. The m_syncing flag stops a change made by one direction from coming back through the
 * other. What the merchant types thus lies in the holders, and the submit callback is passed no
 * values.
 */
#include "FormComponents.h"

#include "Fonts.h"
#include "core/Controllers/TextControllers.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr int textPixelSize = 16;
constexpr int floatingLabelPixelSize = 12;
// Height of the strip above the entry, where the label goes once it floats.
constexpr int labelArea = 18;
constexpr int labelIndent = 2;

const QColor& restingLabelColor = theme::mutedText;
const QColor& focusedLabelColor = theme::accent;
} // namespace

CredentialLineEdit::CredentialLineEdit(bool masked, QWidget* parent)
    : QLineEdit(parent)
    , m_masked(masked) {
    setFrame(false);
    setFont(theme::pixelFont(textPixelSize));
    // The panel behind shows through; a palette alone is reset once the panel's style sheet applies.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    if (masked)
        setEchoMode(QLineEdit::Password);
}

void CredentialLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    // Only what the form offers: no Undo, Redo or Delete, and nothing that takes text out of a
    // masked field.
    auto* menu = new QMenu(this);
    // The enabled states are worked out once, as the menu opens; the menu is made anew for the
    // next request.
    const auto add = [this, menu](const QString& text, QKeySequence::StandardKey keys, bool enabled,
                                  auto slot) {
        auto* action = menu->addAction(text);
        action->setShortcut(keys);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    const bool editable = !isReadOnly();
    if (!m_masked) {
        add(tr("Cu&t"), QKeySequence::Cut, editable && hasSelectedText(), &QLineEdit::cut);
        add(tr("&Copy"), QKeySequence::Copy, hasSelectedText(), &QLineEdit::copy);
    }
    // Offered in a masked field too: pasting puts text in and reveals nothing.
    add(tr("&Paste"), QKeySequence::Paste, editable && !QGuiApplication::clipboard()->text().isEmpty(),
        &QLineEdit::paste);
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, !text().isEmpty(), &QLineEdit::selectAll);
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise one
    // would pile up under the entry with each request.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void CredentialLineEdit::keyPressEvent(QKeyEvent* event) {
    // A password entry already refuses to copy, but its Cut still deletes the selection.
    if (m_masked && (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))) {
        // Accepted, so that the key does not travel on to the parent widgets.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CredentialLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void CredentialLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}

// Keeps a reference to holder, not a copy, so the holder must outlive the field.
CredentialField::CredentialField(TextHolder& holder, const QString& hint, const QString& label, bool masked,
                                 QWidget* parent)
    : QWidget(parent)
    , m_holder(holder)
    , m_hint(hint)
    , m_edit(new CredentialLineEdit(masked, this))
    , m_label(new QLabel(label, this))
    , m_float(new QVariantAnimation(this)) {
    m_edit->setAccessibleName(label);
    m_edit->setAccessibleDescription(hint);
    m_label->setTextFormat(Qt::PlainText);
    // At rest the label lies over the entry; presses have to pass through it to reach the text.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A press on the label area still puts the cursor in the entry.
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(m_edit);

    m_float->setDuration(150);
    m_float->setEasingCurve(QEasingCurve::OutCubic);
    // m_progress runs from 0, the label resting in the entry, to 1, the label floating above it.
    // placeLabel derives size and position from it on each step.
    connect(m_float, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        placeLabel();
    });

    // The holder may already carry text. It is taken over before the connections below exist, so
    // this first fill is not written back.
    pullFromHolder();
    m_progress = isLabelFloating() ? 1.0 : 0.0;
    updateState();

    connect(&holder, &TextHolder::textChanged, this, &CredentialField::pullFromHolder);
    connect(&holder, &TextHolder::cursorChanged, this, &CredentialField::pullFromHolder);
    // Text, cursor and selection can change separately, so the three signals lead to the same
    // slot, which copies the whole state.
    connect(m_edit, &QLineEdit::textChanged, this, &CredentialField::pushToHolder);
    connect(m_edit, &QLineEdit::cursorPositionChanged, this, &CredentialField::pushToHolder);
    connect(m_edit, &QLineEdit::selectionChanged, this, &CredentialField::pushToHolder);
    connect(m_edit, &CredentialLineEdit::focusChanged, this, &CredentialField::updateState);
}

QString CredentialField::label() const {
    return m_label->text();
}

bool CredentialField::isLabelFloating() const {
    return m_edit->hasFocus() || !m_edit->text().isEmpty();
}

QSize CredentialField::sizeHint() const {
    // The 20 is the left and right margin of 10 that CredentialBlock gives the panel around a
    // field. An entry 22 high makes the field 18 + 22 + 2 = 42 high.
    return {formComponents::panelWidth - 20, labelArea + m_edit->sizeHint().height() + 2};
}

QSize CredentialField::minimumSizeHint() const {
    return {80, sizeHint().height()};
}

void CredentialField::resizeEvent(QResizeEvent*) {
    m_edit->setGeometry(0, labelArea, width(), m_edit->sizeHint().height());
    // The label's width and resting place follow from the field's size, so it is placed again.
    placeLabel();
}

// Copies the holder's state into the entry. setText makes the entry emit textChanged, which leads
// to pushToHolder; m_syncing makes that call return at once.
void CredentialField::pullFromHolder() {
    if (m_syncing)
        return;
    m_syncing = true;
    // Set only when it differs, because setText moves the cursor to the end and drops the
    // selection even for the same text.
    if (m_edit->text() != m_holder.text())
        m_edit->setText(m_holder.text());
    // The field being typed in owns the cursor; the others follow it.
    if (!m_edit->hasFocus()) {
        if (m_holder.selectionStart() >= 0 && m_holder.selectionLength() > 0)
            m_edit->setSelection(m_holder.selectionStart(), m_holder.selectionLength());
        else
            m_edit->setCursorPosition(m_holder.cursorPosition());
    }
    m_syncing = false;
    // The text may have become empty or stopped being so, which moves the label.
    updateState();
}

// Copies the entry's state into the holder. Signals the holder sends meanwhile reach
// pullFromHolder, which returns while m_syncing is set, so the entry is not changed under the
// merchant's typing.
void CredentialField::pushToHolder() {
    if (m_syncing)
        return;
    m_syncing = true;
    // The text goes first: the selection and cursor that follow are positions in the new text.
    m_holder.setText(m_edit->text());
    if (m_edit->hasSelectedText())
        m_holder.setSelection(m_edit->selectionStart(), m_edit->selectionLength());
    else
        m_holder.setSelection(-1, 0);
    // A start of -1 with length 0 stands for no selection, which is what pullFromHolder tests for.
    m_holder.setCursorPosition(m_edit->cursorPosition());
    m_syncing = false;
    updateState();
}

// Brings hint, label colour and label position in line with focus and text. It runs after every
// push and pull, so it must cost little and disturb nothing when nothing has changed.
void CredentialField::updateState() {
    const bool focused = m_edit->hasFocus();
    // The hint only while the merchant is about to type; the label covers the empty field otherwise.
    const auto placeholder = focused ? m_hint : QString();
    if (m_edit->placeholderText() != placeholder)
        m_edit->setPlaceholderText(placeholder);

    auto pal = m_label->palette();
    pal.setColor(QPalette::WindowText, focused ? focusedLabelColor : restingLabelColor);
    m_label->setPalette(pal);

    const qreal target = isLabelFloating() ? 1.0 : 0.0;
    // Already on the way there: starting again at each keystroke would keep putting off the end of
    // the animation.
    if (m_float->state() == QAbstractAnimation::Running && m_float->endValue().toReal() == target)
        return;
    m_float->stop();
    if (m_progress == target) {
        placeLabel();
        return;
    }
    // Starts from where the label is now. If focus leaves an empty field at 0.4 on the way up, the
    // label goes back from 0.4 to 0 without a jump.
    m_float->setStartValue(m_progress);
    m_float->setEndValue(target);
    m_float->start();
}

void CredentialField::placeLabel() {
    // Goes from 16 down to 12 pixels: progress 0 gives 16, 0.5 gives 14 and 1 gives 12.
    const auto size = textPixelSize + (floatingLabelPixelSize - textPixelSize) * m_progress;
    m_label->setFont(theme::pixelFont(size));
    // Asked for after the font is set, since the height depends on it.
    const auto labelHeight = m_label->sizeHint().height();
    const auto editGeometry = QRect(0, labelArea, width(), m_edit->sizeHint().height());
    // With an entry 22 high the centre is at 28, so a label 20 high rests at 28 - 10 = 18.
    // Floating and 16 high, it sits at (18 - 16) / 2 = 1. In between, top moves in proportion to
    // m_progress.
    const auto restingTop = editGeometry.center().y() - labelHeight / 2;
    const auto floatingTop = (labelArea - labelHeight) / 2;
    const auto top = qRound(restingTop + (floatingTop - restingTop) * m_progress);
    m_label->setGeometry(labelIndent, top, width() - labelIndent, labelHeight);
}

// The widget returned is a CredentialField without a parent. CredentialBlock casts it back to that
// type, so a change of type here must be made there too.
QWidget* formComponents::Form(TextHolder& controller, const QString& hint, const QString& label,
                              bool masked) const {
    return new CredentialField(controller, hint, label, masked);
}

QWidget* formComponents::boxdecp() const {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("boxdecp"));
    // The selector names the object, so the background and radius stay on the panel and are not
    // inherited by the widgets inside it.
    panel->setStyleSheet(QStringLiteral("#boxdecp { background: %1; border: none; border-radius: %2px; }")
                             .arg(theme::fieldPanel.name())
                             .arg(theme::buttonRadius));
    return panel;
}

QPushButton* formComponents::Button(std::function<void()> onSubmit) const {
    auto* button = new QPushButton(QStringLiteral("Submit"));
    button->setObjectName(QStringLiteral("submit"));
    button->setAccessibleName(QStringLiteral("Submit"));
    button->setFont(poppins(20));
    button->setStyleSheet(theme::filledButtonStyle(28));
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [onSubmit = std::move(onSubmit)] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (onSubmit)
            onSubmit();
    });
    return button;
}

QWidget* formComponents::CredentialBlock(int titleSize, std::function<void()> onSubmit) const {
    struct Row {
        // A reference, so that the field edits the holder from TextControllers itself.
        TextHolder& holder;
        QString label;
        QString hint;
        bool masked;
    };
    const Row rows[] = {
        {TextControllers::merchantID(), QStringLiteral("Merchant ID"), QStringLiteral("Enter Merchant ID"),
         false},
        {TextControllers::merchantKey(), QStringLiteral("Merchant Key"), QStringLiteral("Enter Merchant Key"),
         true},
        {TextControllers::contentKey(), QStringLiteral("Content Key"), QStringLiteral("Enter Content Key"),
         true},
        {TextControllers::mobile(), QStringLiteral("Mobile Number"), QStringLiteral("Enter Mobile Number"),
         false},
    };

    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("credentialBlock"));
    auto* column = new QVBoxLayout(block);
    column->setSpacing(0);
    // Together with the stretch at the end this keeps the form centred vertically.
    column->addStretch(1);

    auto* title = new QLabel(QStringLiteral("Fill the Information"));
    title->setObjectName(QStringLiteral("credentialTitle"));
    title->setFont(poppins(titleSize));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(titleGap);

    bool first = true;
    for (const auto& row : rows) {
        // The gap goes before a row, except the first: four rows get three gaps.
        if (!first)
            column->addSpacing(fieldGap);
        first = false;
        auto* panel = boxdecp();
        panel->setFixedWidth(panelWidth);
        auto* inner = new QVBoxLayout(panel);
        inner->setContentsMargins(10, 4, 10, 4);
        // Holds because Form always makes a CredentialField.
        auto* field = static_cast<CredentialField*>(Form(row.holder, row.hint, row.label, row.masked));
        // Enter in any field does what Submit does, so a merchant can sign in by keyboard.
        QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, field, [onSubmit] {
            if (onSubmit)
                onSubmit();
        });
        inner->addWidget(field);
        column->addWidget(panel, 0, Qt::AlignHCenter);
    }

    column->addSpacing(2 * fieldGap);
    // Moved only now, after the loop has copied it into the connections of the fields; moving it
    // earlier could leave Enter with nothing to call.
    column->addWidget(Button(std::move(onSubmit)), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return block;
}
