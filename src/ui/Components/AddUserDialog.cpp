/*
 * Builds the add-user card around the shared credential form and pushes it on the page stack of a
 * screen. openAddUserDialog() empties the shared text holders first, then makes the card and ties
 * its submit button to the caller's gate. The form sits in a scroll area that a layout may shrink
 * in height but not in width, so a low window scrolls the fields while the close button and title
 * stay put.
 */
#include "AddUserDialog.h"

#include "AccessibleRoles.h"
#include "Fonts.h"
#include "FormComponents.h"
#include "RunGate.h"
#include "theme/Theme.h"

#include "core/Controllers/TextControllers.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int titleSize = 15;
const QColor& closeIconColor = theme::icon;
} // namespace

VerticalScrollArea::VerticalScrollArea(QWidget* content, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's width; with the horizontal scroll bar off, anything that
    // stuck out could not be reached.
    setWidgetResizable(true);
    setWidget(content);
    // The card's white shows through.
    viewport()->setAutoFillBackground(false);
    // setWidget() switches this on for its widget, so it has to be switched off afterwards.
    content->setAutoFillBackground(false);
}

// Replaces QScrollArea's own hint, which is capped and would make tall content scroll early.
// Content of 300 by 400 with a scroll bar 15 wide gives 315 by 400.
QSize VerticalScrollArea::sizeHint() const {
    auto size = widget() ? widget()->sizeHint() : QSize();
    // Room for the scroll bar, so that the content keeps its width when it appears.
    size.rwidth() += verticalScrollBar()->sizeHint().width();
    return size;
}

QSize VerticalScrollArea::minimumSizeHint() const {
    // A height of 0 lets the layout squeeze the area below its content, which is when the scroll
    // bar appears.
    return {sizeHint().width(), 0};
}

AddUserDialog::AddUserDialog(std::function<void()> onSubmit, QWidget* parent)
    : QFrame(parent)
    , m_close(new QPushButton)
    , m_scroll(new VerticalScrollArea(formComponents().CredentialBlock(titleSize, std::move(onSubmit)))) {
    installAccessibleRoles();
    setObjectName(QStringLiteral("addUserDialog"));
    setAccessibleName(QStringLiteral("Add User"));
    setStyleSheet(QStringLiteral("#addUserDialog { background: %1; border-radius: %2px; }")
                      .arg(theme::surface.name())
                      .arg(theme::dialogRadius));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 12, 18, 24);
    layout->setSpacing(4);

    m_close->setObjectName(QStringLiteral("closeAddUser"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setIcon(materialIcon(QStringLiteral("close"), closeIconColor));
    m_close->setIconSize({24, 24});
    // Half the side is the corner radius, 20 of 40, which makes the hover background a circle.
    constexpr int closeSide = 40;
    m_close->setFixedSize(closeSide, closeSide);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; border-radius: %1px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(QString::number(closeSide / 2), theme::rgba(Qt::black, theme::iconHoverAlpha),
                 theme::rgba(Qt::black, theme::iconPressedAlpha)));
    connect(m_close, &QPushButton::clicked, this, [this] { NavigationContol::pop(this); });
    layout->addWidget(m_close, 0, Qt::AlignRight);

    auto* title = new QLabel(QStringLiteral("Add User"));
    title->setObjectName(QStringLiteral("alertTitle"));
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    title->setFont(font);
    title->setContentsMargins(6, 0, 0, 0);
    layout->addWidget(title);

    layout->addWidget(m_scroll, 1);
}

QPushButton* AddUserDialog::submitButton() const {
    // Found by object name inside the form block; null if no button there has that name.
    return m_scroll->findChild<QPushButton*>(QStringLiteral("submit"));
}

void AddUserDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Goes through the button so that both ways of closing share one handler. Esc with a
        // modifier held is passed on instead.
        m_close->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

Route* openAddUserDialog(QWidget* context, std::function<void()> onSubmit, RunGate* submission) {
    // Before the fields exist, so that they come up empty whatever a login left behind.
    TextControllers::clearAll();
    // Looked up before the card is made, so nothing has to be deleted when there is no stack.
    auto* stack = PageStack::of(context);
    if (!stack)
        return nullptr;
    auto* dialog = new AddUserDialog(std::move(onSubmit));
    if (submission)
        submission->bind(dialog->submitButton());
    return stack->pushDialog(dialog, false);
}
