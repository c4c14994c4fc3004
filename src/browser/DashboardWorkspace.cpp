/*
 * Stacks the bars above a page area in one column, and puts the view and the notice in the same
 * grid cell of that area. QPointer holds the bars and the notice, so one destroyed elsewhere reads
 * as null and its slot as empty.
 */
#include "DashboardWorkspace.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <QWebEngineView>

DashboardWorkspace::DashboardWorkspace(QWebEngineView* view, QWidget* parent)
    : QWidget(parent)
    , m_view(view) {
    setObjectName(QStringLiteral("dashboardWorkspace"));
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pageArea"));
    m_pageArea = new QGridLayout(page);
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    m_pageArea->setSpacing(0);
    m_pageArea->addWidget(view, 0, 0);
    m_column->addWidget(page, 1);
    setFocusProxy(view);
}

void DashboardWorkspace::setBar(Bar bar, QWidget* widget) {
    const auto slot = static_cast<int>(bar);
    // Without this return, setting the same widget again would delete the very widget being
    // placed.
    if (m_bars[slot] == widget)
        return;
    delete m_bars[slot].data();
    m_bars[slot] = widget;
    if (!widget)
        return;
    // Bars keep their order whichever was placed first.
    int row = 0;
    // Find placed alone gets row 0; Downloads, placed later, also gets row 0 and pushes Find down
    // to row 1.
    for (int earlier = 0; earlier < slot; ++earlier)
        if (m_bars[earlier])
            ++row;
    m_column->insertWidget(row, widget);
}

QWidget* DashboardWorkspace::bar(Bar bar) const {
    return m_bars[static_cast<int>(bar)];
}

void DashboardWorkspace::setNotice(QWidget* notice) {
    if (m_notice == notice)
        return;
    delete m_notice.data();
    m_notice = notice;
    if (!notice)
        return;
    m_pageArea->addWidget(notice, 0, 0);
    notice->show();
    // The view shares this cell, so stacking order decides which of the two is seen.
    notice->raise();
}
