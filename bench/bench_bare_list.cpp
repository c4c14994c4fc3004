// The list floor: the profiles reply shown by name in a bare QListView with its default
// delegate, in a window of the application's size.
//
//   md-bench-bare-list API   loads the list once, as the profiles screen does when it opens,
//                            then says "ready"; "go" loads it again and says "painted <ns>"
//                            once the view has painted the new list; "scroll" scrolls it to
//                            the end as bench::scrollToEnd says
#include "BenchSupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringListModel>
#include <QVBoxLayout>

#include <functional>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: md-bench-bare-list API\n");
        return 2;
    }
    const QUrl address(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/service/api/UserHome"));
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QListView;
    QStringListModel model;
    view->setModel(&model);
    layout->addWidget(view);
    window.resize(1280, 760);
    window.show();
    QNetworkAccessManager network;

    const auto load = [&](std::function<void()> then) {
        QNetworkRequest request(address);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        auto* reply = network.post(request, QByteArrayLiteral("{}"));
        QObject::connect(reply, &QNetworkReply::finished, &app, [&model, reply, then] {
            reply->deleteLater();
            QStringList names;
            const auto list = QJsonDocument::fromJson(reply->readAll()).object().value(u"message").toArray();
            names.reserve(list.size());
            for (const auto& entry : list)
                names << entry.toObject().value(u"LoginName").toString();
            model.setStringList(names);
            then();
        });
    };

    load([] { bench::say(QStringLiteral("ready")); });
    bench::listen([&](const QString& command) {
        if (command == u"go") {
            const auto start = bench::nowNs();
            load([&, start] {
                bench::afterPaint(
                    view->viewport(), [&] { return model.rowCount() > 0; },
                    [start] { bench::say(QStringLiteral("painted %1").arg(bench::nowNs() - start)); });
            });
        } else if (command == u"scroll") {
            bench::scrollToEnd(view);
        }
    });
    return app.exec();
}
