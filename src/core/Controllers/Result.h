#pragma once

#include <QString>

#include <utility>
#include <variant>

// Why an operation failed, in a few words for a diagnostic line. Never holds a credential.
struct Failure {
    // Interception: a certificate on the way was not the service's own, as where a sign-in
    // page of the network or a filtering appliance stands in for it.
    enum class Reason { Other, Interception };
    QString cause;
    Reason reason = Reason::Other;
};

// Either a value or a Failure: how every fallible operation of the app reports back.
template <typename T> class Result {
public:
    // Only for containers that need a default; reads as a failure.
    Result()
        : m_state(std::in_place_index<1>, Failure{QStringLiteral("no result")}) {}
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const { return std::get<1>(m_state); }
    const QString& cause() const { return failure().cause; }

private:
    std::variant<T, Failure> m_state;
};
