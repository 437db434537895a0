#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "ui/file_dialogs.h"

namespace quandor::testing {

// Answers the file dialogs in place of a person, in order; an exhausted list
// answers "" (cancelled). Keeps every request. One at a time.
class FileAnswerer {
public:
    explicit FileAnswerer(QStringList answers = {});
    ~FileAnswerer();
    FileAnswerer(const FileAnswerer&) = delete;
    FileAnswerer& operator=(const FileAnswerer&) = delete;

    void Add(const QString& answer) { answers_ << answer; }
    const std::vector<ui::FileDialogRequest>& Requests() const { return requests_; }

private:
    QStringList answers_;
    std::vector<ui::FileDialogRequest> requests_;
};

}  // namespace quandor::testing
