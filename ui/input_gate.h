#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quandor::ui {

class LinkJobs;

// Holds the input of one window while a click's job runs (a transaction of
// the session's, see ui/link_jobs.h): presses, keys and the wheel aimed at
// its controls are swallowed until the job's result is shown, and the window
// shows a busy cursor. It keeps painting, and its controls keep their look:
// greying them for the tens of milliseconds an exchange takes would flicker.
// Other windows (a message box, a file dialog) are not held.
class InputGate : public QObject {
    Q_OBJECT
public:
    InputGate(QWidget* window, LinkJobs& jobs);
    ~InputGate() override;

    // Controls that must stay live during a transaction (CANCEL while an
    // upgrade runs); asked for every held event, with the control it is for.
    void SetAllowed(std::function<bool(const QWidget*)> allowed) { allowed_ = std::move(allowed); }

    bool Holding() const { return holding_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Hold(bool on);

    QPointer<QWidget> window_;
    std::function<bool(const QWidget*)> allowed_;
    bool holding_ = false;
};

}  // namespace quandor::ui
