#pragma once

#include "ops/outcome_words.h"

namespace quandor::ui {

// What the user does next, in the windows: the page and the buttons.
NextSteps WindowSteps();

}  // namespace quandor::ui
