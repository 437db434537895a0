/*
 * Moves an integer between an edit and a variable in the direction save gives, and reports whether
 * the exchange may go on.
 */
#include "ui/data_exchange.h"

#include <QLineEdit>

#include "ui/message.h"

namespace quandor::ui {

bool ExchangeInt(QLineEdit* edit, int& value, bool save) {
    if (!edit) return false;
    if (!save) {
        edit->setText(QString::number(value));
        return true;
    }
    bool ok = false;
    // Base 10 is fixed, so "010" reads as 10 and "0x10" is refused.
    const int parsed = edit->text().trimmed().toInt(&ok, 10);
    if (!ok) {
        ShowMessage(edit->window(), QStringLiteral("Please enter an integer."));
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace quandor::ui
