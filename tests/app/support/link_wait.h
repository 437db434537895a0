#pragma once

#include <QDeadlineTimer>
#include <QSignalSpy>

#include "support/patience.h"
#include "ui/adapter_session.h"

namespace quandor::testing {

// Waits until every job queued on the link worker has run and its result
// has been shown, as a user would wait for the window to settle. A click
// returns as soon as its job is queued, so a test waits here before it
// looks at the wire or the controls. The event loop runs meanwhile, so the
// jobs' results arrive as they would in the program.
inline bool WaitForLink(const ui::AdapterSession& jobs, int timeoutMs = kPatienceMs) {
    QSignalSpy idle(&jobs, &ui::AdapterSession::Idle);
    const QDeadlineTimer deadline(timeoutMs);
    while (jobs.Busy()) {
        if (deadline.hasExpired() || !idle.wait(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return true;
}

}  // namespace quandor::testing
