/*
 * Finds a login in the run's answers, then in the credential store, and otherwise through the
 * prompt. obtain tries the first two and hands over to ask, which lines the keys up in m_queue,
 * the front one being the key asked about. The answered signal both delivers a login to requests
 * with the same key and wakes the other keys to check for their turn.
 */
#include "NetworkCredentials.h"

#include "core/AppServices.h"
#include "core/DataSave/CredentialStore.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace {

QString storedForm(const NetworkLogin& login) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("user"), login.user},
                                                       {QStringLiteral("password"), login.password}})
                                 .toJson(QJsonDocument::Compact));
}

std::optional<NetworkLogin> fromStoredForm(const QString& text) {
    const auto object = QJsonDocument::fromJson(text.toUtf8()).object();
    const auto user = object.value(QStringLiteral("user")).toString();
    // Text that is not a JSON object ends here too, since it yields an empty object; obtain then
    // goes on to ask.
    if (user.isEmpty())
        return std::nullopt;
    return NetworkLogin{user, object.value(QStringLiteral("password")).toString()};
}

} // namespace

NetworkCredentials& NetworkCredentials::instance() {
    static NetworkCredentials credentials;
    return credentials;
}

std::optional<NetworkLogin> NetworkCredentials::known(const QString& key) const {
    if (const auto found = m_known.constFind(key); found != m_known.cend())
        return *found;
    return std::nullopt;
}

QCoro::Task<std::optional<NetworkLogin>> NetworkCredentials::obtain(CredentialsQuestion question, QString key,
                                                                    std::optional<NetworkLogin> refused) {
    // Another request may have had its answer while this one waited for the refusal.
    if (const auto current = known(key); current && current != refused)
        co_return current;
    if (refused) {
        // Removed before asking, so that known stops handing out the refused login. This path
        // skips the store, whose entry may be the very login refused.
        m_known.remove(key);
        question.reason = QStringLiteral("The user name or password was not accepted.");
    } else if (question.offersRemember) {
        if (auto store = AppServices::requireCredentials()) {
            // The read can suspend this coroutine, so m_known may be touched afterwards only if
            // the object still exists.
            QPointer<NetworkCredentials> self(this);
            const auto kept = co_await (*store)->read(key);
            if (!self)
                co_return std::nullopt;
            if (const auto login = kept ? fromStoredForm(*kept) : std::nullopt) {
                m_known.insert(key, *login);
                co_return login;
            }
        }
    }
    co_return co_await ask(std::move(question), std::move(key));
}

QCoro::Task<std::optional<NetworkLogin>> NetworkCredentials::ask(CredentialsQuestion question, QString key) {
    const bool alreadyAsked = std::find(m_queue.cbegin(), m_queue.cend(), key) != m_queue.cend();
    if (alreadyAsked) {
        // Every request that waits for this host goes on with the one answer.
        while (true) {
            const auto [answeredKey, login] = co_await qCoro(this, &NetworkCredentials::answered);
            if (answeredKey == key)
                co_return login;
        }
    }
    m_queue.push_back(key);
    // One question on screen at a time: wait for the turn of this host.
    while (m_queue.front() != key)
        co_await qCoro(this, &NetworkCredentials::answered);

    std::optional<CredentialsAnswer> answer;
    if (m_prompt)
        answer = co_await m_prompt(question);
    std::optional<NetworkLogin> login;
    if (answer) {
        login = answer->login;
        m_known.insert(key, answer->login);
        if (question.offersRemember) {
            if (auto store = AppServices::requireCredentials()) {
                // An answer without the tick deletes an entry kept earlier, which a later run
                // would otherwise take without asking.
                if (answer->remember)
                    (*store)->write(key, storedForm(answer->login));
                else
                    (*store)->remove(key);
            }
        }
    }
    // The key leaves before the signal: with A and B queued, B's request wakes on A's answer and
    // must find B at the front, or it would wait on. A cancel passes here too.
    m_queue.pop_front();
    emit answered(key, login);
    co_return login;
}
