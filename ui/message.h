#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace quandor::ui {

class LiveQuestion;

enum class MessageIcon { None, Information };

struct MessageRequest {
    QWidget* owner = nullptr;
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    // The box's second text, under the message: why, and what to do next.
    QString detail = {};
    // For a question that follows what it asks about: its text as it is
    // now, and whether it was withdrawn.
    const LiveQuestion* live = nullptr;
};

// Every message box of the program goes through here: an OK button and, by
// default, the program's file name without extension as caption. It may be
// called from any thread; off the UI thread the caller waits until the user
// has pressed OK, so messages and the captions set after them keep their order.
void ShowMessage(QWidget* owner, const QString& text);
void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon);
// With the explanation as the box's second text, so that the message itself
// stays the program's own.
void ShowMessage(QWidget* owner, const QString& text, const QString& detail);
void ShowMessage(const MessageRequest& request);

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

// A question whose matter moves while it is open (the blocks of an upgrade
// that goes on behind it): the program sets its text as it changes, and
// withdraws it when there is nothing left to ask, which closes it as No.
// UI thread only.
class LiveQuestion : public QObject {
    Q_OBJECT
public:
    void SetText(const QString& text);
    void Withdraw();
    QString Text() const { return text_; }
    bool IsWithdrawn() const { return withdrawn_; }
signals:
    void TextChanged(const QString& text);
    void Withdrawn();

private:
    QString text_;
    bool withdrawn_ = false;
};
Reply AskQuestion(QWidget* owner, const QString& text, LiveQuestion* live);

// Tests answer questions as they answer messages; an empty handler restores
// the real boxes.
using QuestionHandler = std::function<Reply(const MessageRequest&)>;
void SetQuestionHandler(QuestionHandler handler);

}  // namespace quandor::ui
