// The browser floor: a bare QWebEngineView in a window of the application's size.
//
//   md-bench-bare-web load URL       loads URL; "ready" once loaded
//   md-bench-bare-web open URL       waits for "go" on stdin, then loads URL in a new bare
//                                    view; "opened <ns>" once loaded
//   md-bench-bare-web signin API     waits for "go" on stdin, then posts the same sign-in
//                                    request to API and loads the link of the reply;
//                                    "signed-in <ns>" once loaded
// With MD_BENCH_PROFILE_AT_START set, the engine's default profile is made as soon as the
// window is up, as a careful developer would: the engine's browser side starts before "go".
#include "BenchSupport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: md-bench-bare-web load URL | open URL | signin API\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString address = QString::fromLocal8Bit(argv[2]);
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 760);
    window.show();
    if (qEnvironmentVariableIsSet("MD_BENCH_PROFILE_AT_START"))
        QTimer::singleShot(0, [] { QWebEngineProfile::defaultProfile(); });
    QNetworkAccessManager network;
    // A new bare view loads url; word and the time since start are said once it has loaded.
    const auto openAndTell = [&](const QUrl& url, long long start, const QString& word) {
        auto* view = new QWebEngineView;
        layout->addWidget(view);
        QObject::connect(
            view, &QWebEngineView::loadFinished, &app,
            [start, word](bool) {
                bench::say(QStringLiteral("%1 %2").arg(word).arg(bench::nowNs() - start));
            },
            Qt::SingleShotConnection);
        view->load(url);
    };

    if (mode == u"load") {
        auto* view = new QWebEngineView;
        layout->addWidget(view);
        QObject::connect(
            view, &QWebEngineView::loadFinished, &app, [](bool) { bench::say(QStringLiteral("ready")); },
            Qt::SingleShotConnection);
        view->load(QUrl(address));
        bench::listen();
    } else if (mode == u"open") {
        bench::listen([&](const QString& command) {
            if (command != u"go")
                return;
            openAndTell(QUrl(address), bench::nowNs(), QStringLiteral("opened"));
        });
        QTimer::singleShot(1000, [] { bench::say(QStringLiteral("ready")); });
    } else {
        bench::listen([&](const QString& command) {
            if (command != u"go")
                return;
            const auto start = bench::nowNs();
            QNetworkRequest request(QUrl(address + QStringLiteral("/service/api/desktop")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            const QJsonObject body{{"MerchantID", "bench-dashboard"},
                                   {"MerchantKey", "bench-key"},
                                   {"ContentKey", "bench-content"},
                                   {"mobile", "5550100"}};
            auto* reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
            QObject::connect(reply, &QNetworkReply::finished, &app, [&, reply, start] {
                reply->deleteLater();
                const auto link =
                    QJsonDocument::fromJson(reply->readAll()).object().value(u"link").toString();
                openAndTell(QUrl(link), start, QStringLiteral("signed-in"));
            });
        });
        QTimer::singleShot(1000, [] { bench::say(QStringLiteral("ready")); });
    }
    return app.exec();
}
