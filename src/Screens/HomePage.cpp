/*
 * Keeps the given link and sets the screen's accessible name.
 */
#include "HomePage.h"

homePage::homePage(QString link, QWidget* parent)
    : QWidget(parent)
    , m_link(std::move(link)) {
    setAccessibleName(QStringLiteral("Dashboard"));
}
