#pragma once

#include "link/servo_usb.h"
#include "table/servo_table.h"
#include "ui/adapter_session.h"

namespace quandor::testing {

// A session on the test's own link and table, for a page tried on its own.
// A rig that holds a page shuts it down first (Shutdown()), before the page
// goes, as the main window does.
inline ui::AdapterSession& Bound(ui::AdapterSession& session, CServoUsb* link, ServoTable* table) {
    session.SetLink(link, table);
    return session;
}

}  // namespace quandor::testing
