#include "CredentialSubmission.h"

#include "core/AppServices.h"
#include "core/Controllers/APIControllers.h"
#include "core/Controllers/TextControllers.h"
#include "core/platform/PublicAddress.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/FailedCall.h"
#include "ui/Components/Loader.h"
#include "ui/Components/Toast.h"

QCoro::Task<std::optional<LoginReply>> submitCredentials(QWidget* screen, CredentialSubmission how) {
    // Screens go while their submission waits: after each wait only this pointer is trusted.
    QPointer<QWidget> context(screen);
    // The request carries the computer's public address, which does not depend on the
    // reachability check: looked up meanwhile, it is not waited for after it. Not when the
    // form is incomplete, which ends the submission before anything is sent.
    std::optional<QCoro::Task<QString>> addressLookup;
    if (!TextControllers::firstEmptyFieldToast())
        addressLookup.emplace(getPublicIp());
    if (how.probeFirst) {
        const bool reachable = co_await AppServices::hasInternet();
        if (!context)
            co_return std::nullopt;
        if (!reachable) {
            if (how.sayNoInternet)
                how.sayNoInternet();
            co_return std::nullopt;
        }
    }

    auto busy = Load::hold(context);
    // Same turn as the load: an empty field means the overlay is dropped before it is drawn.
    if (const auto toast = TextControllers::firstEmptyFieldToast()) {
        busy.hide();
        Toast::ToastError(*toast, context);
        co_return std::nullopt;
    }

    const auto sent = co_await apiControllers::desktoplogin(
        TextControllers::merchantID().text(), TextControllers::merchantKey().text(),
        TextControllers::contentKey().text(), TextControllers::mobile().text(), std::move(addressLookup));
    busy.hide();
    if (!context)
        co_return std::nullopt;

    auto reply = sent ? readLoginReply(*sent) : Result<LoginReply>(sent.failure());
    if (reply && how.demandsMessage && !reply->message)
        reply = Failure{QStringLiteral("the reply's \"message\" is not a text")};
    if (!reply) {
        showFailedCall(context, how.operation, reply.failure());
        co_return std::nullopt;
    }
    if (!reply->succeeded()) {
        const auto why = reply->message.value_or(QString());
        showMessageDialog(context, QStringLiteral("Message"), why.isEmpty() ? signInRefusedText : why,
                          QStringLiteral("Dismiss"), false);
        co_return std::nullopt;
    }
    co_return *reply;
}
