/*
 * Fixes a control's navigation rules and console flag once, at its construction.
 */
#include "WebControl.h"

#include "core/AppServices.h"

WebControl::WebControl(QObject* parent)
    : QObject(parent)
    , m_navigationRules(NavigationRules::current())
    , m_writesPageConsole(AppServices::instance().settings.engineFlagsFromEnvironment) {}
