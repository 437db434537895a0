#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace quandor::ui {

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

}  // namespace quandor::ui
