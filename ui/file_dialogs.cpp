#include "ui/file_dialogs.h"

#include <QFileDialog>

namespace quandor::ui {

namespace {
FileDialogHandler& Handler() {
    static FileDialogHandler handler;
    return handler;
}
}  // namespace

QString AskFileName(const FileDialogRequest& request) {
    if (Handler()) return Handler()(request);
    QFileDialog dialog(request.owner, request.caption, QString(), request.filter);
    dialog.setAcceptMode(request.kind == FileDialogKind::Open ? QFileDialog::AcceptOpen
                                                              : QFileDialog::AcceptSave);
    dialog.setFileMode(request.kind == FileDialogKind::Open ? QFileDialog::ExistingFile
                                                            : QFileDialog::AnyFile);
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void SetFileDialogHandler(FileDialogHandler handler) {
    Handler() = std::move(handler);
}

}  // namespace quandor::ui
