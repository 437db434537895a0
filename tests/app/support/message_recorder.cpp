#include "support/message_recorder.h"

namespace quandor::testing {

MessageRecorder::MessageRecorder() {
    ui::SetMessageHandler([this](const ui::MessageRequest& request) {
        requests_.push_back(request);
        if (action_) action_(request);
    });
}

MessageRecorder::~MessageRecorder() {
    ui::SetMessageHandler({});
}

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const auto& r : requests_) texts << r.text;
    return texts;
}

}  // namespace quandor::testing
