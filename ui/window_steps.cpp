/*
 * Supplies functions that word the user's next step as pages and buttons, with a general phrase
 * where the file to open has no name.
 */
#include "ui/window_steps.h"

namespace quandor::ui {

NextSteps WindowSteps() {
    NextSteps next;
    next.flash = [](const std::string& firmware, const std::string& backup) {
        std::string text = "OPEN " +
                           (firmware.empty() ? std::string("a firmware file") : firmware) +
                           " and WRITE in 7.Upgrade on the test page";
        // With no backup, the text ends at the test page's WRITE.
        if (!backup.empty()) text += ", then OPEN " + backup + " on the program page and WRITE";
        return text;
    };
    next.writeSettings = [](const std::string& file) {
        return "OPEN " + (file.empty() ? std::string("a parameter file") : file) +
               " on the program page, then WRITE";
    };
    return next;
}

}  // namespace quandor::ui
