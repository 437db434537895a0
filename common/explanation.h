#pragma once

#include <string>

namespace quandor {

// Why something did not go, as every front end tells it: the program's own
// message (the text a window's box shows), the exchange or stage it stopped
// at, why, and what to do next. A front end turns it into a line on
// standard error, an exception or a box with a second text; it adds no words
// of its own.
struct Explanation {
    std::string message = {};  // "No Find Servo!"; "" when nothing went wrong
    std::string step = {};     // "ping on ID 254"; may be ""
    std::string detail = {};   // "timeout"; may be ""
    std::string next = {};     // what the user can do about it; may be ""

    bool Ok() const { return message.empty(); }
    // "MESSAGE (STEP: DETAIL)", leaving out what is empty.
    std::string Line() const;
    // What a window's box shows beside the message: step and detail, then
    // what to do next, each on its own line.
    std::string Beside() const;
    // Line(), then next on its own line.
    std::string Text() const;
};

}  // namespace quandor
