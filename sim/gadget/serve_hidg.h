#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "sim/gadget/gadget_bridge.h"

namespace quandor::sim {

// Serves the bridge on an open HID gadget node (or anything that reads and
// writes 8-byte reports one per call) until stop is set or the node fails.
// SIGTERM, SIGINT and SIGHUP are let in only while the loop waits, and
// between two reports when one is pending, so their handler's flag is seen
// at once even on a node that is never idle. log, when given, gets a line
// per report.
// With stopAfter > 0 it also stops once it has taken that many feature
// reports, leaving the rest unanswered: an adapter that loses its power at a
// known point, for unplug tests. Returns "" when stopped, else what went
// wrong with the node.
std::string ServeGadget(int fd, GadgetBridge& bridge, const std::atomic<bool>& stop, std::FILE* log,
                        long stopAfter = 0);

}  // namespace quandor::sim
