/*
 * Stands in for message boxes and questions: handlers installed by the constructor record what is
 * shown, and the destructor takes them out again.
 */
#include "support/message_recorder.h"

namespace quandor::testing {

MessageRecorder::MessageRecorder() {
    ui::SetMessageHandler([this](const ui::MessageRequest& request) {
        // Recorded first, so the action already finds this message in Texts().
        requests_.push_back(request);
        if (action_) action_(request);
    });
    ui::SetQuestionHandler([this](const ui::MessageRequest& request) {
        // Kept apart from the messages: Clear() leaves the questions in place.
        questions_.push_back(request);
        return reply_;
    });
}

MessageRecorder::~MessageRecorder() {
    ui::SetMessageHandler({});
    ui::SetQuestionHandler({});
}

QStringList MessageRecorder::Questions() const {
    QStringList texts;
    for (const auto& q : questions_) texts << q.text;
    return texts;
}

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const auto& r : requests_) texts << r.text;
    return texts;
}

}  // namespace quandor::testing
