#include "ui/mem_dc.h"

#include <QPaintDevice>

namespace quandor::ui {

CMemDC::CMemDC(QPainter& target, const QRect& area)
    : target_(target),
      area_(area),
      offscreen_(target.device() && target.device()->devType() != QInternal::Printer) {
    if (!offscreen_) return;
    // As sharp as the target: on a high-density screen the surface has as
    // many pixels per logical unit as the widget.
    const qreal ratio = target.device()->devicePixelRatioF();
    surface_ = QImage(area_.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    surface_.setDevicePixelRatio(ratio);
    surfacePainter_.begin(&surface_);
    surfacePainter_.translate(-area_.topLeft());
    surfacePainter_.setFont(target.font());
}

CMemDC::~CMemDC() {
    if (!offscreen_) return;
    surfacePainter_.end();
    target_.drawImage(area_.topLeft(), surface_);
}

}  // namespace quandor::ui
