/*
 * Asks for a user name and password on behalf of a proxy or a site. ask() is the way in for a
 * coroutine: it opens the dialog without a nested event loop, waits for finished(), reads answer()
 * and then schedules the dialog's deletion. The buttons only set the dialog's result through
 * accept() and reject(); the texts stay in the fields until answer() takes them out.
 */
#include "CredentialsDialog.h"

#include "theme/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroSignal>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CredentialsDialog::CredentialsDialog(const CredentialsQuestion& question, QWidget* parent)
    : QDialog(parent)
    , m_user(new QLineEdit)
    , m_password(new QLineEdit)
    , m_signIn(new QPushButton(QStringLiteral("Sign in")))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"))) {
    setObjectName(QStringLiteral("credentialsDialog"));
    setWindowTitle(QStringLiteral("Sign in"));
    setAccessibleName(QStringLiteral("Sign in"));
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, theme::surface);
    setPalette(palette);

    auto* text = new QLabel(questionText(question));
    text->setObjectName(QStringLiteral("question"));
    text->setWordWrap(true);
    // Host names come from the network: never markup.
    text->setTextFormat(Qt::PlainText);
    text->setFont(theme::pixelFont(15, true));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(text);
    if (!question.reason.isEmpty()) {
        auto* reason = new QLabel(question.reason);
        reason->setObjectName(QStringLiteral("reason"));
        reason->setTextFormat(Qt::PlainText);
        reason->setWordWrap(true);
        reason->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
        layout->addWidget(reason);
    }

    auto* form = new QFormLayout;
    m_user->setObjectName(QStringLiteral("user"));
    m_user->setAccessibleName(QStringLiteral("User name"));
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User name"), m_user);
    form->addRow(QStringLiteral("Password"), m_password);
    layout->addLayout(form);
    // Made only when offered, so answer() tests the pointer before it reads the box.
    if (question.offersRemember) {
        m_remember = new QCheckBox(QStringLiteral("Remember"));
        m_remember->setObjectName(QStringLiteral("remember"));
        m_remember->setAccessibleName(QStringLiteral("Remember"));
        layout->addWidget(m_remember);
    }

    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    m_cancel->setFlat(true);
    m_cancel->setStyleSheet(theme::textButtonStyle());
    m_signIn->setObjectName(QStringLiteral("signIn"));
    m_signIn->setAccessibleName(QStringLiteral("Sign in"));
    m_signIn->setStyleSheet(theme::filledButtonStyle(20));
    // Enter in a field presses the default button, so it signs in.
    m_signIn->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_signIn);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_signIn, &QPushButton::clicked, this, &QDialog::accept);
    // The dialog is not shown yet: Qt remembers the field and focuses it when the window becomes
    // active.
    m_user->setFocus();
}

QString CredentialsDialog::questionText(const CredentialsQuestion& question) {
    if (question.asker == CredentialsQuestion::Asker::Proxy)
        return QStringLiteral("The proxy %1 asks for a user name and password.").arg(question.host);
    return QStringLiteral("The site %1 asks for a user name and password.").arg(question.host);
}

std::optional<CredentialsAnswer> CredentialsDialog::answer() const {
    // The result is Accepted only after accept(): Cancel, Esc and closing the window all end here
    // without credentials.
    if (result() != QDialog::Accepted)
        return std::nullopt;
    // Nothing checks for empty fields: signing in with nothing typed yields an answer with two
    // empty texts, not nullopt.
    return CredentialsAnswer{{m_user->text(), m_password->text()}, m_remember && m_remember->isChecked()};
}

QCoro::Task<std::optional<CredentialsAnswer>> CredentialsDialog::ask(CredentialsQuestion question) {
    // The active window becomes the parent and deletes the dialog if it goes first, hence the
    // guarded pointer. Without an active window the dialog has no parent.
    QPointer<CredentialsDialog> dialog(new CredentialsDialog(question, QApplication::activeWindow()));
    dialog->setWindowModality(Qt::ApplicationModal);
    // open() returns at once, unlike exec(), so the coroutine can wait while the caller's event
    // loop goes on.
    dialog->open();
    // Not deleted on close: the resumption after finished() is delivered with the dialog as
    // its context, and a dialog gone by then would never resume the question.
    co_await qCoro(dialog.data(), &QDialog::finished);
    // A dialog that went with its parent window counts as no answer.
    if (!dialog)
        co_return std::nullopt;
    // Read while the fields still exist, before the deletion is scheduled.
    const auto answer = dialog->answer();
    dialog->deleteLater();
    co_return answer;
}
