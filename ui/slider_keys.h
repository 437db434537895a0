#pragma once

class QAbstractSlider;

namespace quandor::ui {

// Right, Up and Page Up move slider towards its maximum, Left, Down and Page
// Down towards its minimum, each as a click on its arrows or beside its
// thumb does (through the same actions). A scroll bar's own keys run the
// other way where its controls are inverted for the mouse wheel, which would
// make Right send a narrower pulse.
void KeysMoveAlong(QAbstractSlider* slider);

}  // namespace quandor::ui
