/*
 * Shows the support e-mail address and telephone text from the application settings as two icon
 * rows in an alert card.
 */
#include "ContactDialog.h"

#include "AlertDialog.h"
#include "Fonts.h"
#include "core/AppServices.h"
#include "theme/Theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QLayout* contactRow(const QString& icon, const QString& what, const QString& text,
                    const QString& objectName) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* iconLabel = new QLabel;
    // The icon is a picture without text, so a screen reader gets its meaning from this name.
    iconLabel->setAccessibleName(what);
    // qApp reports the highest pixel ratio of all screens, not that of the screen the dialog opens
    // on.
    iconLabel->setPixmap(materialPixmap(icon, 24, theme::icon, qApp->devicePixelRatio()));
    iconLabel->setFixedSize(24, 24);
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* textLabel = AlertDialog::contentText(text);
    // Replaces the name set by contentText(), so that the two rows can be told apart.
    textLabel->setObjectName(objectName);
    row->addWidget(textLabel, 1);
    return row;
}
} // namespace

Route* showContactDialog(QWidget* context, bool dismissOnOutsideTap) {
    const auto& settings = AppServices::instance().settings;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The card brings its own margins.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addLayout(contactRow(QStringLiteral("alternate_email"), QStringLiteral("E-mail"),
                                 settings.supportEmail, "supportEmail"));
    column->addLayout(contactRow(QStringLiteral("support_agent_outlined"), QStringLiteral("Telephone"),
                                 settings.supportPhoneText, "supportPhone"));
    auto* card = new AlertDialog(QStringLiteral("Contact"), content, {{QStringLiteral("Dismiss"), {}}});
    return AlertDialog::open(context, card, dismissOnOutsideTap);
}
