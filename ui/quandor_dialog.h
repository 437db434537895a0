#pragma once

#include <QDialog>

namespace quandor::ui {

// Base of every window of the program: Enter and Esc never close it.
class QuandorDialog : public QDialog {
public:
    using QDialog::QDialog;
    void accept() override {}
    void reject() override {}
};

}  // namespace quandor::ui
