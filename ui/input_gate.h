#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace quandor::ui {

class AdapterSession;

// Holds the input of one window while a click's job runs (a transaction of
// the session's, see ui/adapter_session.h): presses, keys, the wheel, text
// from an input method and drops aimed at its controls are swallowed until
// the job's result is shown. It keeps painting, and its controls keep their
// look: greying them for the tens of milliseconds an exchange takes would
// flicker. A transaction that waits longer than kBusyCursorDelayMs for the
// servo shows the busy cursor over the whole window, edits included, for as
// long as it stays open, except while a result is being shown. Other
// windows (a message box, a file dialog) are not held.
class InputGate : public QObject {
    Q_OBJECT
public:
    static constexpr int kBusyCursorDelayMs = 100;

    InputGate(QWidget* window, AdapterSession& session);
    ~InputGate() override;

    // Controls that must stay live during a transaction (CANCEL while an
    // upgrade runs); asked for every held event, with the control it is for.
    void SetAllowed(std::function<bool(const QWidget*)> allowed) { allowed_ = std::move(allowed); }

    bool Holding() const { return holding_; }
    bool ShowingBusyCursor() const { return busyCursor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Hold(bool on);
    void OnShowingResult(bool showing);
    void ShowBusyCursor(bool on);

    QPointer<QWidget> window_;
    std::function<bool(const QWidget*)> allowed_;
    bool holding_ = false;
    bool busyCursor_ = false;
    // A job's done runs (it may hold a message box open), and whether the
    // busy cursor was shown when it began.
    bool showingResult_ = false;
    bool cursorBeforeResult_ = false;
    // A press held back: its release is held too, or it would click (a
    // middle button's release pastes into an edit).
    Qt::MouseButtons heldButtons_;
    QTimer busyDelay_;
};

}  // namespace quandor::ui
