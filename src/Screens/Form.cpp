#include "Form.h"

merchantForm::merchantForm(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Merchant login"));
}
