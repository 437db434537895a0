#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "ui/message.h"

namespace quandor::testing {

// Answers every message box and every question in place of a person and
// keeps what was shown. Questions get "No", the default button, unless told
// otherwise. One at a time; the real boxes come back when it goes.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList Texts() const;
    const std::vector<ui::MessageRequest>& Requests() const { return requests_; }
    void Clear() { requests_.clear(); }

    // Runs while the "box" is open, e.g. to look at the windows behind it.
    void OnMessage(std::function<void(const ui::MessageRequest&)> action) {
        action_ = std::move(action);
    }

    QStringList Questions() const;
    void Answer(ui::Reply reply) { reply_ = reply; }

private:
    std::vector<ui::MessageRequest> requests_;
    std::vector<ui::MessageRequest> questions_;
    std::function<void(const ui::MessageRequest&)> action_;
    ui::Reply reply_ = ui::Reply::No;
};

}  // namespace quandor::testing
