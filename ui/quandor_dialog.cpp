#include "ui/quandor_dialog.h"

#include <QKeyEvent>
#include <QPushButton>

namespace quandor::ui {

void QuandorDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    // The buttons are no default buttons (a default button would take Enter
    // from an edit too), so the press is decided here, where the key arrives
    // when the focused control does not take it itself.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && button->isEnabled() && button->isVisible()) button->click();
    event->accept();
}

}  // namespace quandor::ui
