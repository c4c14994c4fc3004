#pragma once

class QWidget;
class Route;

// The contact dialog: the support e-mail address and telephone text of the build's
// settings, closed by "Dismiss" and, when dismissOnOutsideTap says so, by a tap outside.
// Returns its route, or nothing when context is on no stack.
Route* showContactDialog(QWidget* context, bool dismissOnOutsideTap);
