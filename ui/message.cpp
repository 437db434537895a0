/*
 * Funnels the message overloads into one request, filling in the default caption and no icon where
 * the caller names none, and carries it to the application's thread before anything is shown.
 * Messages and questions each look first for an installed handler and build a modal box only when
 * there is none. One mutex guards both handlers, while a live question's text and withdrawn flag
 * have no lock.
 */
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
    // The handler is copied under the lock and called after it is released, so it may itself show
    // a message or install another handler without deadlocking on the non-recursive mutex.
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
    if (!request.detail.isEmpty()) box.setInformativeText(request.detail);
    box.exec();
}
}  // namespace

QString DefaultCaption() {
    return kProgramTitle;
}

void ShowMessage(QWidget* owner, const QString& text) {
    ShowMessage(owner, text, DefaultCaption(), MessageIcon::None);
}

void ShowMessage(QWidget* owner, const QString& text, const QString& detail) {
    ShowMessage({owner, text, DefaultCaption(), MessageIcon::None, detail});
}

void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
    ShowMessage({owner, text, caption, icon});
}

void ShowMessage(const MessageRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    // The application's own thread must take the direct path: a blocking queued call to itself
    // would deadlock.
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

void LiveQuestion::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit TextChanged(text);
}

void LiveQuestion::Withdraw() {
    // Withdrawal is one-way: nothing clears the flag, and a second call emits nothing.
    if (withdrawn_) return;
    withdrawn_ = true;
    emit Withdrawn();
}

Reply AskQuestion(QWidget* owner, const QString& text) {
    return AskQuestion(owner, text, nullptr);
}

Reply AskQuestion(QWidget* owner, const QString& text, LiveQuestion* live) {
    // Setting the text before the box is connected makes the live text and the box's first text
    // agree.
    if (live) live->SetText(text);
    MessageRequest request{owner, text, DefaultCaption(), MessageIcon::None};
    request.live = live;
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
    if (live) {
        QObject::connect(live, &LiveQuestion::TextChanged, &box, &QMessageBox::setText);
        // With the box as context, both connections end with it, so the live question may outlast
        // the box.
        QObject::connect(live, &LiveQuestion::Withdrawn, &box,
                         [&box] { box.done(QMessageBox::No); });
        // A withdrawal made before the connection sent its signal to no box, so the flag is
        // checked before exec() would wait for an answer.
        if (live->IsWithdrawn()) return Reply::No;
    }
    // Anything but a press of Yes (the box closed, the program being ended
    // under it) leaves things as they are.
    return box.exec() == QMessageBox::Yes ? Reply::Yes : Reply::No;
}

void SetQuestionHandler(QuestionHandler handler) {
    std::lock_guard lock(handlerMutex);
    Questions() = std::move(handler);
}

}  // namespace quandor::ui
