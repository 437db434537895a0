#pragma once

namespace quandor::testing {

// How long a test waits for something that takes time (a tick, a thread, a
// window, a process) before it calls it a failure. Generous on purpose: the
// suite runs beside other builds and under the sanitizers, and a test that
// passes only on an idle machine tests the machine.
constexpr int kPatienceMs = 60000;

}  // namespace quandor::testing
