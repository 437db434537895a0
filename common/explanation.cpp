/*
 * Joins the parts of an Explanation into text for display; Line, and through it Text, shares with
 * Beside the reason that Why builds.
 */
#include "common/explanation.h"

namespace quandor {

namespace {

std::string Why(const Explanation& e) {
    if (e.step.empty()) return e.detail;
    if (e.detail.empty()) return e.step;
    return e.step + ": " + e.detail;
}

}  // namespace

std::string Explanation::Line() const {
    const std::string why = Why(*this);
    return why.empty() ? message : message + " (" + why + ")";
}

std::string Explanation::Beside() const {
    std::string text = Why(*this);
    // The newline is added only after a reason, so next alone stays one line.
    if (!next.empty()) text += (text.empty() ? "" : "\n") + next;
    return text;
}

std::string Explanation::Text() const {
    return next.empty() ? Line() : Line() + "\n" + next;
}

}  // namespace quandor
