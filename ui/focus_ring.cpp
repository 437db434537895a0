/*
 * Keeps one ring widget placed around the control that has the keyboard focus. Follower hears each
 * focus change from the application, moves its event filter to the new control and calls Place(),
 * which creates, reparents, positions or hides the ring. While the focus stays put, the filter
 * calls Place() again when the control moves, resizes, or changes its visibility or enabled state.
 */
#include "ui/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace quandor::ui {

namespace {

constexpr int kGap = 3;  // between the control and the outer edge of the ring

class Ring : public QWidget {
public:
    explicit Ring(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        // Clicks go to the controls under it; a child widget is transparent
        // where it does not paint, so the neighbours show through.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        // A 2-pixel pen is centred on its path, so the inset of 1 keeps the whole stroke inside
        // the widget. With kGap at 3, one pixel stays clear between stroke and control.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
};

class Follower : public QObject {
public:
    explicit Follower(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { Follow(now); });
    }
    QWidget* RingWidget() const { return ring_ && ring_->isVisible() ? ring_.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_) {
            switch (event->type()) {
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::Show:
                case QEvent::Hide:
                case QEvent::EnabledChange:
                    Place();
                    break;
                default:
                    break;
            }
        }
        // The event is only observed: the base class returns false, so the control still receives
        // it.
        return QObject::eventFilter(watched, event);
    }

private:
    void Follow(QWidget* now) {
        if (target_) target_->removeEventFilter(this);
        // A window has no surrounding parent widget to hold the ring, so focus on one counts as no
        // target, as does focus leaving the program.
        target_ = now && !now->isWindow() ? now : nullptr;
        if (target_) target_->installEventFilter(this);
        Place();
    }

    void Place() {
        QWidget* parent = target_ ? target_->parentWidget() : nullptr;
        if (!parent || !target_->isVisible() || !target_->isEnabled()) {
            // Only the ring is hidden; target_ stays watched, so a later Show or EnabledChange
            // event brings the ring back.
            if (ring_) ring_->hide();
            return;
        }
        // Made in the control's parent, so that it moves and hides with it;
        // it goes with that parent.
        if (!ring_)
            ring_ = new Ring(parent);
        else if (ring_->parentWidget() != parent)
            ring_->setParent(parent);
        // A control at (10, 10) sized 80 x 20 gets a ring at (7, 7) sized 86 x 26, in the same
        // parent coordinates.
        ring_->setGeometry(target_->geometry().adjusted(-kGap, -kGap, kGap, kGap));
        ring_->raise();
        // Needed on every path: setParent() hides a widget, and a child created under a visible
        // parent starts hidden.
        ring_->show();
    }

    // QPointers, because a window may delete its control, and the ring with the parent, while this
    // object lives on; both then read as null.
    QPointer<QWidget> target_;
    QPointer<Ring> ring_;
};

Follower* TheFollower = nullptr;

}  // namespace

void ShowFocusRing() {
    if (TheFollower || !qApp) return;
    TheFollower = new Follower(qApp);
    // The follower is deleted with the application object; clearing the pointer keeps
    // FocusRingWidget() from reaching it afterwards.
    QObject::connect(TheFollower, &QObject::destroyed, [] { TheFollower = nullptr; });
    TheFollower->setObjectName(QStringLiteral("focusRingFollower"));
}

QWidget* FocusRingWidget() {
    return TheFollower ? TheFollower->RingWidget() : nullptr;
}

}  // namespace quandor::ui
