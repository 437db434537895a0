#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

namespace quandor::ui {

// An off-screen surface for one paint: callers draw on Painter() in the
// target's coordinates, and the destructor copies the composed area to the
// target in one drawImage, so the screen never shows a half-drawn picture.
// Only the area being painted (the paint event's rectangle) is composed.
// On a printer there is no flicker to avoid, and drawing goes straight to
// the target.
class CMemDC {
public:
    CMemDC(QPainter& target, const QRect& area);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    QPainter& Painter() { return offscreen_ ? surfacePainter_ : target_; }
    bool Offscreen() const { return offscreen_; }

private:
    QPainter& target_;
    QRect area_;
    bool offscreen_;
    QImage surface_;
    QPainter surfacePainter_;
};

}  // namespace quandor::ui
