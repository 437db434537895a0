/*
 * Answers file dialogs from a queue through a handler installed for as long as the object lives.
 */
#include "support/file_answerer.h"

namespace quandor::testing {

FileAnswerer::FileAnswerer(QStringList answers) : answers_(std::move(answers)) {
    ui::SetFileDialogHandler([this](const ui::FileDialogRequest& request) {
        requests_.push_back(request);
        return answers_.isEmpty() ? QString() : answers_.takeFirst();
    });
}

FileAnswerer::~FileAnswerer() {
    // The handler holds this, so it must go before the object does.
    ui::SetFileDialogHandler({});
}

}  // namespace quandor::testing
