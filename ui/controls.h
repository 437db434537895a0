#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace quandor::ui {

// Controls carry their numeric ID from the templates in the dynamic property
// "controlId"; handlers and tests find them by it.
QWidget* FindControl(const QWidget* root, int id);

template <class T>
T* Control(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}

// Some desktop styles add '&' shortcut markers to button captions; states
// held in captions ("START"/"STOP") are compared without them.
QString PlainCaption(const QString& caption);
bool CaptionIs(const QAbstractButton* button, const QString& caption);

// The dialog font: "Tahoma" 10 pt where installed, else the nearest sans.
QFont DialogFont();

// Dialog units to pixels for a font: x * average character width / 4 and
// y * character height / 8.
QRect DialogUnitsToPixels(const QRect& units, const QFont& font);

// Lays out a window built from a template: the window's own "dluSize"
// property (QSize) and every child's "dluRect" property (QRect) are taken as
// dialog units of the dialog font and turned into pixels. Children without
// the property keep their geometry.
void ApplyDialogUnits(QWidget* root);

// The integer data exchange of the dialogs. Loading writes the number into
// the edit. Saving accepts a whole decimal number (optional sign, spaces
// around); on anything else it shows "Please enter an integer.", puts the
// focus on the edit and returns false, leaving value unchanged, so that the
// caller stops the exchange there.
bool ExchangeInt(QLineEdit* edit, int& value, bool save);

// Base of every window of the program: Enter and Esc never close it.
class QuandorDialog : public QDialog {
public:
    using QDialog::QDialog;
    void accept() override {}
    void reject() override {}
};

}  // namespace quandor::ui
