/*
 * Turns a slider's arrow and page keys into slider actions, so that their direction does not
 * depend on inverted controls. The filter sees a key press before the slider does; returning true
 * keeps the slider from handling it a second time.
 */
#include "ui/slider_keys.h"

#include <QAbstractSlider>
#include <QKeyEvent>

namespace quandor::ui {

namespace {

class SliderKeys : public QObject {
public:
    // The slider is also the parent, so it deletes the filter with itself.
    explicit SliderKeys(QAbstractSlider* slider) : QObject(slider), slider_(slider) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != slider_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad arrows count as plain ones; with Shift, Ctrl or Alt the press goes on to the
        // slider.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
        switch (key->key()) {
            case Qt::Key_Right:
            case Qt::Key_Up:
                action = QAbstractSlider::SliderSingleStepAdd;
                break;
            case Qt::Key_Left:
            case Qt::Key_Down:
                action = QAbstractSlider::SliderSingleStepSub;
                break;
            case Qt::Key_PageUp:
                action = QAbstractSlider::SliderPageStepAdd;
                break;
            case Qt::Key_PageDown:
                action = QAbstractSlider::SliderPageStepSub;
                break;
            default:
                return false;
        }
        // Stops at the range's ends: from 95, a page step of 10 with maximum 100 gives 100.
        slider_->triggerAction(action);
        return true;
    }

private:
    QAbstractSlider* slider_;
};

}  // namespace

void KeysMoveAlong(QAbstractSlider* slider) {
    slider->installEventFilter(new SliderKeys(slider));
}

}  // namespace quandor::ui
