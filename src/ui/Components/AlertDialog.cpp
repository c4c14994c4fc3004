/*
 * Builds modal cards from a title, a content widget and a list of buttons, and puts them on the
 * page stack of the caller's screen. The message helpers make a card with plain text and one
 * button, then go through open() as the other dialogs do. A press runs the button's action and
 * then pops the card's route.
 */
#include "AlertDialog.h"

#include "AccessibleRoles.h"
#include "theme/Theme.h"

#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AlertDialog::AlertDialog(const QString& title, QWidget* content, const QList<AlertButton>& buttons,
                         QWidget* parent)
    : QFrame(parent) {
    installAccessibleRoles();
    setObjectName(QStringLiteral("alertDialog"));
    setAccessibleName(title);
    setStyleSheet(QStringLiteral("#alertDialog { background: %1; border-radius: %2px; }")
                      .arg(theme::surface.name())
                      .arg(theme::dialogRadius));
    setMinimumWidth(280);
    setMaximumWidth(560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    if (!title.isEmpty()) {
        auto* titleLabel = new QLabel(title);
        titleLabel->setObjectName(QStringLiteral("alertTitle"));
        auto font = titleLabel->font();
        // A 10-point font gives a 16-point title.
        font.setPointSizeF(font.pointSizeF() * 1.6);
        titleLabel->setFont(font);
        layout->addWidget(titleLabel);
    }
    if (content)
        layout->addWidget(content, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const auto& button : buttons) {
        auto* pushButton = new QPushButton(button.label);
        pushButton->setAccessibleName(button.label);
        pushButton->setCursor(Qt::PointingHandCursor);
        pushButton->setStyleSheet(button.style == AlertButton::Style::Filled ? theme::filledButtonStyle(20)
                                                                             : theme::textButtonStyle());
        // The action is copied into the handler because the button list may be gone by the time of
        // the press.
        connect(pushButton, &QPushButton::clicked, this, [this, action = button.action] {
            // Calling an empty std::function throws, so a button that only closes, such as
            // "Dismiss" with {}, skips this. With an action, the card stays up until it returns.
            if (action)
                action();
            NavigationContol::pop(this);
        });
        row->addWidget(pushButton);
    }
    if (!buttons.isEmpty())
        layout->addLayout(row);
}

Route* AlertDialog::open(QWidget* context, AlertDialog* card, bool dismissOnOutsideTap) {
    auto* stack = PageStack::of(context);
    if (!stack) {
        // With no stack to show it, the card is deleted here, so callers must not touch it after a
        // null return.
        delete card;
        return nullptr;
    }
    return stack->pushDialog(card, dismissOnOutsideTap);
}

QWidget* AlertDialog::contentText(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("alertContent"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Some texts come from outside, such as the server's reason for a refused sign-in: a "<" in
    // them has to show as a character, not start markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

Route* showMessageDialog(QWidget* context, const QString& title, const QString& content,
                         const QString& buttonLabel, bool dismissOnOutsideTap, std::function<void()> action) {
    auto* card =
        new AlertDialog(title, AlertDialog::contentText(content), {{buttonLabel, std::move(action)}});
    return AlertDialog::open(context, card, dismissOnOutsideTap);
}

Route* showNoInternetDialog(QWidget* context, const QString& buttonLabel, std::function<void()> action) {
    return showMessageDialog(context, QStringLiteral("Message"), QStringLiteral("No Internet Connection"),
                             buttonLabel, false, std::move(action));
}
