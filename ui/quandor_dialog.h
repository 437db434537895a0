#pragma once

#include <QDialog>

namespace quandor::ui {

// Base of every window of the program: Enter and Esc never close it. Enter,
// like Space, presses the push button that has the focus, as a dialog of the
// desktop the program was first made for does; in an edit, or anywhere else,
// Enter does nothing.
class QuandorDialog : public QDialog {
public:
    using QDialog::QDialog;
    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quandor::ui
