#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace quandor::ui {

// The dialog font: "Tahoma" 10 pt where installed, else the nearest sans;
// smaller, down to 6 pt, when the largest window would not fit the primary
// screen at 10 pt (a small screen, or a large scale factor), so that every
// button of every window can be reached. Every window takes the same.
QFont DialogFont();
// The font of 10 pt, whatever the screen.
QFont PreferredFont();

// The largest window's size in pixels for a font: the main window around
// the test page, its caption bar included.
QSize LargestWindowSize(const QFont& font);

// Dialog units to pixels for a font: x * average character width / 4 and
// y * character height / 8.
QRect DialogUnitsToPixels(const QRect& units, const QFont& font);

// Lays out a window built from a template: the window's own "dluSize"
// property (QSize) and every child's "dluRect" property (QRect) are taken as
// dialog units of the dialog font and turned into pixels. Children without
// the property keep their geometry.
void ApplyDialogUnits(QWidget* root);

}  // namespace quandor::ui
