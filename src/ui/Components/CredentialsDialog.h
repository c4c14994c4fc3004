#pragma once

#include "core/platform/NetworkCredentials.h"

#include <QCoroTask>
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the user name and password that a proxy or a site wants: "The proxy <host> asks
// for a user name and password.", the two fields, "Remember" (proxies only), "Sign in" and
// "Cancel". A window of its own, so that it can come over the dashboard's pop-ups too.
class CredentialsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CredentialsDialog(const CredentialsQuestion& question, QWidget* parent = nullptr);

    // The answer once accepted; nothing when cancelled or closed.
    std::optional<CredentialsAnswer> answer() const;

    QLineEdit* userField() const { return m_user; }
    QLineEdit* passwordField() const { return m_password; }
    QCheckBox* rememberBox() const { return m_remember; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The question's text, as shown.
    static QString questionText(const CredentialsQuestion& question);

    // NetworkCredentials' prompt: the dialog over the active window, answered without
    // blocking the event loop.
    static QCoro::Task<std::optional<CredentialsAnswer>> ask(CredentialsQuestion question);

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
    QCheckBox* m_remember = nullptr;
    QPushButton* m_signIn;
    QPushButton* m_cancel;
};
