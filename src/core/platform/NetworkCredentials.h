#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// A user name and password for a proxy or a site. Never written to a diagnostic line.
struct NetworkLogin {
    QString user;
    QString password;
    bool operator==(const NetworkLogin&) const = default;
};

// What the merchant is asked.
struct CredentialsQuestion {
    enum class Asker { Proxy, Site };
    Asker asker = Asker::Proxy;
    QString host;
    // Why the question comes again ("The user name or password was not accepted."), or empty.
    QString reason;
    // Only a proxy's answer may be kept in the credential store.
    bool offersRemember = false;
};

struct CredentialsAnswer {
    NetworkLogin login;
    bool remember = false;
};

// The credentials that proxies and sites ask for, shared by both network stacks. Whoever
// needs a login asks here; one question is on screen at a time, and everyone waiting for
// the same host gets its answer. Answers are kept for the run; a proxy's, when the merchant
// ticks "Remember", also in the OS credential store, from where a later run takes it
// without asking.
class NetworkCredentials : public QObject {
    Q_OBJECT
public:
    // The widgets' dialog; nothing (the default) answers every question with Cancel.
    using Prompt = std::function<QCoro::Task<std::optional<CredentialsAnswer>>(CredentialsQuestion)>;

    static NetworkCredentials& instance();

    void setPrompt(Prompt prompt) { m_prompt = std::move(prompt); }

    // The login given for this key in this run, if any: for the synchronous hooks that fill
    // an authenticator at once.
    std::optional<NetworkLogin> known(const QString& key) const;

    // A login for key (proxysettings::credentialKey or siteKey): one that differs from the
    // refused one if it was refused; otherwise the run's, the store's (proxies only), or the
    // merchant's answer. Nothing when the merchant cancels.
    QCoro::Task<std::optional<NetworkLogin>> obtain(CredentialsQuestion question, QString key,
                                                    std::optional<NetworkLogin> refused);

    // Forgets the run's answers (tests: "the next run").
    void forgetRun() { m_known.clear(); }

    static QString siteKey(const QString& host) { return QStringLiteral("site/") + host.toLower(); }

signals:
    // A question for key was answered (nothing: cancelled).
    void answered(const QString& key, std::optional<NetworkLogin> login);

private:
    QCoro::Task<std::optional<NetworkLogin>> ask(CredentialsQuestion question, QString key);

    Prompt m_prompt;
    QHash<QString, NetworkLogin> m_known;
    // Keys with a question on screen or waiting for its turn, in order.
    std::deque<QString> m_queue;
};
