#include "ui/input_gate.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>

#include "ui/adapter_session.h"

namespace quandor::ui {

namespace {

// Every event that can change a control or start something.
bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
            return true;
        default:
            return false;
    }
}

}  // namespace

InputGate::InputGate(QWidget* window, AdapterSession& session) : QObject(window), window_(window) {
    busyDelay_.setSingleShot(true);
    busyDelay_.setInterval(kBusyCursorDelayMs);
    connect(&busyDelay_, &QTimer::timeout, this,
            [this] { ShowBusyCursor(holding_ && !showingResult_); });
    connect(&session, &AdapterSession::TransactionChanged, this, &InputGate::Hold);
    connect(&session, &AdapterSession::ShowingResult, this, &InputGate::OnShowingResult);
    qApp->installEventFilter(this);
}

InputGate::~InputGate() {
    ShowBusyCursor(false);
    if (qApp) qApp->removeEventFilter(this);
}

void InputGate::Hold(bool on) {
    holding_ = on;
    // A click that is answered within a blink shows no cursor at all.
    if (on) {
        busyDelay_.start();
    } else {
        busyDelay_.stop();
        ShowBusyCursor(false);
    }
}

void InputGate::OnShowingResult(bool showing) {
    showingResult_ = showing;
    if (showing) {
        // A message box a result opens is no wait for the servo.
        cursorBeforeResult_ = busyCursor_;
        ShowBusyCursor(false);
        return;
    }
    if (!holding_) return;
    // The transaction goes on (a click queued after this result, or by
    // it): the wait for the servo goes on too. A cursor already shown comes
    // back at once, so the results of live jobs do not make it flicker.
    if (cursorBeforeResult_)
        ShowBusyCursor(true);
    else if (!busyDelay_.isActive())
        busyDelay_.start();
}

void InputGate::ShowBusyCursor(bool on) {
    if (on == busyCursor_) return;
    busyCursor_ = on;
    // The application's cursor covers every control of the window, edits
    // included, whose own cursors a window's would not.
    if (on)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool release = type == QEvent::MouseButtonRelease;
    if ((!holding_ && !(release && heldButtons_)) || !window_ || !watched->isWidgetType())
        return false;
    if (!IsInput(type) && !release) return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    if (widget->window() != window_) return false;
    if (release) {
        // Only the release of a press that was held back: a control
        // pressed before the job began is let go as usual.
        const Qt::MouseButton button = static_cast<const QMouseEvent*>(event)->button();
        if (!(heldButtons_ & button)) return false;
        heldButtons_ &= ~Qt::MouseButtons(button);
        return true;
    }
    for (const QWidget* w = widget; w && w != window_; w = w->parentWidget())
        if (allowed_ && allowed_(w)) return false;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        heldButtons_ |= static_cast<const QMouseEvent*>(event)->button();
    return true;
}

}  // namespace quandor::ui
