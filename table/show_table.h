#pragma once

#include "table/servo_table.h"
#include "table/setting_rules.h"

namespace quandor {

// What showing the image on the program page does to it, since every control
// stores back what it shows: Punch held to its edit's range (with its limit
// entry), the angles and pulse end points held to the rules of the connected
// servo's pulse scheme, the dead band re-split from its sum, PGainB made equal
// to PGainA. Returns the entries showing logs.
LogEntries NormaliseForShow(ServoTable& table);

// The pulse end points and angles as the page shows them: angles first, then
// the end points in the order their scheme couples them.
void NormaliseEndPoints(ServoTable& table);

}  // namespace quandor
