#pragma once

class QLineEdit;

namespace quandor::ui {

// The integer data exchange of the dialogs. Loading writes the number into
// the edit. Saving accepts a whole decimal number (optional sign, spaces
// around); on anything else it shows "Please enter an integer.", puts the
// focus on the edit and returns false, leaving value unchanged, so that the
// caller stops the exchange there.
bool ExchangeInt(QLineEdit* edit, int& value, bool save);

}  // namespace quandor::ui
