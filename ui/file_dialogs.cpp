#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QScreen>

namespace quandor::ui {

namespace {
FileDialogHandler& Handler() {
    static FileDialogHandler handler;
    return handler;
}

// Qt's own dialog opens at a size where the name column hides the size, type
// and date: room for about 110 characters across and 24 rows, within the screen.
QSize ReadableSize(const QWidget& dialog) {
    const QFontMetrics fm(dialog.font());
    QSize size(fm.averageCharWidth() * 110, fm.height() * 24);
    size = size.expandedTo(dialog.sizeHint());
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    return size;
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
    dialog.resize(ReadableSize(dialog));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void SetFileDialogHandler(FileDialogHandler handler) {
    Handler() = std::move(handler);
}

}  // namespace quandor::ui
