#include "ui/message.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <mutex>

namespace quandor::ui {

namespace {
std::mutex handlerMutex;
MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}
QuestionHandler& Questions() {
    static QuestionHandler handler;
    return handler;
}

void ShowOnUiThread(const MessageRequest& request) {
    MessageHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = Handler();
    }
    if (handler) {
        handler(request);
        return;
    }
    QMessageBox box(
        request.icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
        request.caption, request.text, QMessageBox::Ok, request.owner);
    box.exec();
}
}  // namespace

QString DefaultCaption() {
    return kProgramTitle;
}

void ShowMessage(QWidget* owner, const QString& text) {
    ShowMessage(owner, text, DefaultCaption(), MessageIcon::None);
}

void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
    const MessageRequest request{owner, text, caption, icon};
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        ShowOnUiThread(request);
        return;
    }
    QMetaObject::invokeMethod(
        app, [request] { ShowOnUiThread(request); }, Qt::BlockingQueuedConnection);
}

void SetMessageHandler(MessageHandler handler) {
    std::lock_guard lock(handlerMutex);
    Handler() = std::move(handler);
}

Reply AskQuestion(QWidget* owner, const QString& text) {
    const MessageRequest request{owner, text, DefaultCaption(), MessageIcon::None};
    QuestionHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = Questions();
    }
    if (handler) return handler(request);
    QMessageBox box(QMessageBox::Question, request.caption, request.text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // Anything but a press of Yes (the box closed, the program being ended
    // under it) leaves things as they are.
    return box.exec() == QMessageBox::Yes ? Reply::Yes : Reply::No;
}

void SetQuestionHandler(QuestionHandler handler) {
    std::lock_guard lock(handlerMutex);
    Questions() = std::move(handler);
}

}  // namespace quandor::ui
