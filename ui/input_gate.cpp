#include "ui/input_gate.h"

#include <QApplication>
#include <QEvent>

#include "ui/link_jobs.h"

namespace quandor::ui {

namespace {

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            return true;
        default:
            // Releases pass: without its press a release clicks nothing, and
            // a control pressed before the job began is let go as usual.
            return false;
    }
}

}  // namespace

InputGate::InputGate(QWidget* window, LinkJobs& jobs) : QObject(window), window_(window) {
    connect(&jobs, &LinkJobs::TransactionChanged, this, &InputGate::Hold);
    qApp->installEventFilter(this);
}

InputGate::~InputGate() {
    if (qApp) qApp->removeEventFilter(this);
}

void InputGate::Hold(bool on) {
    holding_ = on;
    if (!window_) return;
    if (on)
        window_->setCursor(Qt::BusyCursor);
    else
        window_->unsetCursor();
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    if (!holding_ || !window_ || !watched->isWidgetType() || !IsInput(event->type())) return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    if (widget->window() != window_) return false;
    for (const QWidget* w = widget; w && w != window_; w = w->parentWidget())
        if (allowed_ && allowed_(w)) return false;
    return true;
}

}  // namespace quandor::ui
