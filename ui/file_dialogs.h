#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quandor::ui {

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QWidget* owner = nullptr;
    QString caption;
    QString defaultSuffix;  // without dot, e.g. "dat"
    QString filter;         // Qt filter text, e.g. "Parameter files (*.dat)"
};

// The standard file dialogs, behind one seam so that tests can answer them.
// An empty string means the user cancelled.
QString AskFileName(const FileDialogRequest& request);

using FileDialogHandler = std::function<QString(const FileDialogRequest&)>;
void SetFileDialogHandler(FileDialogHandler handler);

}  // namespace quandor::ui
