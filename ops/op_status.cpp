/*
 * Puts a step, or a whole failed status, into short words. The status form joins the step's words
 * and the link's own reason with a colon, and gives an empty string when nothing failed.
 */
#include "ops/op_status.h"

#include "table/servo_table.h"

namespace quandor {

namespace {

std::string AddressSpan(const Step& step) {
    // Both bounds are inclusive, and to_string widens the bytes to int, so they print as numbers
    // and not as characters.
    return "addresses " + std::to_string(step.first) + ".." + std::to_string(step.last);
}

}  // namespace

std::string Describe(const Step& step) {
    switch (step.kind) {
        case StepKind::PulseOff:
            return "pulse off";
        case StepKind::BusMode:
            return "bus mode";
        case StepKind::PulseMode:
            return "pulse mode";
        case StepKind::PulseWidth:
            return "pulse width";
        case StepKind::Period:
            return "period";
        case StepKind::Adjustment:
            return "adjustment";
        case StepKind::PulseOn:
            return "pulse on";
        case StepKind::Ping:
            return "ping on ID " + std::to_string(step.first);
        case StepKind::Read:
            return "read of " + AddressSpan(step);
        case StepKind::Write:
            // A single-register step has first equal to last, so it falls through to its field
            // name, or to its bare address when the table has no such field.
            if (step.last > step.first) return "write of " + AddressSpan(step);
            if (const FieldRow* field = FindField(step.first))
                return std::string("write of ") + field->name;
            return "write of address " + std::to_string(step.first);
    }
    return "?";
}

std::string Describe(const OpStatus& status) {
    if (status.Ok()) return {};
    // The step may be dereferenced here only because Ok() has already ruled out an empty one.
    return Describe(*status.failed) + ": " + Describe(status.link);
}

}  // namespace quandor
