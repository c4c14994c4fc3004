#include "PageNotice.h"

#include "theme/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QAccessibleInterface* alertRole(const QString& className, QObject* object) {
    if (className == QLatin1String("PageNotice") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    return nullptr;
}

} // namespace

PageNotice::PageNotice(Kind kind, const QString& title, const QString& detail, const QString& buttonText,
                       QWidget* parent)
    : QWidget(parent)
    , m_kind(kind) {
    static const bool roleInstalled = [] {
        QAccessible::installFactory(alertRole);
        return true;
    }();
    Q_UNUSED(roleInstalled);

    setObjectName(QStringLiteral("pageNotice"));
    setAccessibleName(title);
    setAccessibleDescription(detail);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("PageNotice { background: %1; }"
                                 "#pageNoticeCard { background: %2; border-radius: %3px; }")
                      .arg(theme::page.name(), theme::surface.name())
                      .arg(theme::cardRadius));

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("pageNoticeCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // A set width: word-wrapped labels in a card sized to its hint wrap at every word and
    // are cut off below.
    card->setFixedWidth(480);

    m_title = new QLabel(title);
    m_title->setFont(theme::pixelFont(20, true));
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignCenter);

    m_detail = new QLabel(detail);
    m_detail->setFont(theme::pixelFont(14, false));
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(theme::mutedText.name()));
    m_title->setTextFormat(Qt::PlainText);

    m_button = new QPushButton(buttonText);
    m_button->setAccessibleName(buttonText);
    m_button->setFont(theme::pixelFont(14, false));
    m_button->setCursor(Qt::PointingHandCursor);
    // Outside a dialog a push button ignores Enter unless it is an auto-default one.
    m_button->setAutoDefault(true);
    // Its border is there at rest, in the button's colour, so that the ring does not move it.
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %1;"
                                           " border-radius: %3px; padding: 8px 28px; }"
                                           "QPushButton:hover { background: %4; border-color: %4; }"
                                           "QPushButton:pressed { background: %5; border-color: %5; }")
                                .arg(theme::accent.name(), theme::white.name())
                                .arg(theme::buttonRadius)
                                .arg(theme::accentHover.name(), theme::accentPressed.name()) +
                            theme::focusRingStyle());
    connect(m_button, &QPushButton::clicked, this, &PageNotice::buttonPressed);

    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(40, 32, 40, 32);
    cardLayout->setSpacing(16);
    cardLayout->addWidget(m_title);
    cardLayout->addWidget(m_detail);
    cardLayout->addWidget(m_button, 0, Qt::AlignHCenter);

    // Centred by stretches, not by alignment: an aligned item gets its plain size hint, and the
    // wrapped lines' height for the card's width would be lost.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(card);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    setFocusProxy(m_button);
}

QString PageNotice::title() const {
    return m_title->text();
}

QString PageNotice::detail() const {
    return m_detail->text();
}

void PageNotice::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_button->setFocus(Qt::OtherFocusReason);
    // Read out once shown, as the error toast is.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QString unreachableReason(int netErrorCode) {
    // The engine's network error codes (net_error_list.h).
    switch (netErrorCode) {
    case -102: // connection refused
        return QStringLiteral("The server refused the connection.");
    case -105: // name not resolved
    case -137: // name resolution failed
        return QStringLiteral("The server's name could not be found.");
    case -7:   // timed out
    case -118: // connection timed out
        return QStringLiteral("The server took too long to answer.");
    case -101: // connection reset
        return QStringLiteral("The connection was reset.");
    case -106: // internet disconnected
        return QStringLiteral("This computer is not connected to the internet.");
    default:
        return QStringLiteral("The connection to the server failed.");
    }
}
