#pragma once

class QWidget;

namespace quandor::ui {

// Draws a ring in the palette's highlight colour, two pixels wide, around the
// control that has the keyboard focus, in every window of the program: the
// style's own mark is a faint dotted line on some controls and missing on
// the scroll bar. Call once, after the application object exists.
void ShowFocusRing();

// The ring, while a control has the focus; for tests.
QWidget* FocusRingWidget();

}  // namespace quandor::ui
