#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quandor::ui {

enum class MessageIcon { None, Information };

struct MessageRequest {
    QWidget* owner = nullptr;
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
};

// Every message box of the program goes through here: an OK button and, by
// default, the program's file name without extension as caption. It may be
// called from any thread; off the UI thread the caller waits until the user
// has pressed OK, so messages and the captions set after them keep their order.
void ShowMessage(QWidget* owner, const QString& text);
void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon);

// The main window's title, which every message box carries too, so that a
// box is known for the program's own.
inline const QString kProgramTitle = QStringLiteral("KORVANE PROGRAMMER");

// The caption of every message that names none.
QString DefaultCaption();

// Tests answer messages instead of a person: the handler is called (on the
// UI thread) in place of the box. An empty handler restores the real boxes.
using MessageHandler = std::function<void(const MessageRequest&)>;
void SetMessageHandler(MessageHandler handler);

enum class Reply { Yes, No };

// A question with the buttons Yes and No, for a step the user may want to
// take back; "No", the default button, leaves things as they are. The
// program's file name without extension is the caption. UI thread only.
Reply AskQuestion(QWidget* owner, const QString& text);

// Tests answer questions as they answer messages; an empty handler restores
// the real boxes.
using QuestionHandler = std::function<Reply(const MessageRequest&)>;
void SetQuestionHandler(QuestionHandler handler);

}  // namespace quandor::ui
