#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What screen readers see of a ProfileGrid: a list of card buttons "Open <name>", each
// holding its button "Remove <name>". Installed by the grid with QAccessible::installFactory.
QAccessibleInterface* profileGridAccessibleFactory(const QString& className, QObject* object);
