#pragma once

#include "python/adapter.h"

namespace quandor::python {

// With Adapter.pulse(), pulse_on() and pulse_off(): the adapter's test signal.
void BindPulse(AdapterClass& adapter);

}  // namespace quandor::python
