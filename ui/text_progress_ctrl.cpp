#include "ui/text_progress_ctrl.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "ui/mem_dc.h"

namespace quandor::ui {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent)
    : QProgressBar(parent),
      fill_(palette().color(QPalette::Highlight)),
      empty_(palette().color(QPalette::Base)),
      textOnEmpty_(fill_),
      textOnFill_(empty_) {
    // Every paint covers its whole area, so there is nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    TellText();
}

void CTextProgressCtrl::TellText() {
    // The base class's value is never set (it would repaint on its own), so a
    // screen reader hears what the bar shows from its description.
    const QString text = Text();
    if (accessibleDescription() != text) setAccessibleDescription(text);
}

void CTextProgressCtrl::SetStep(int step) {
    stepBy_ = step;
}

double CTextProgressCtrl::Fraction() const {
    return (static_cast<double>(curPos_) - lower_) / (static_cast<double>(upper_) - lower_);
}

int CTextProgressCtrl::SetPos(int position) {
    const int previous = curPos_;
    curPos_ = position;
    TellText();
    if (upper_ <= lower_) return previous;
    const int width = static_cast<int>(rect().width() * Fraction());
    if (width != filledWidth_) {
        filledWidth_ = width;
        repaint();
    }
    return previous;
}

void CTextProgressCtrl::SetWindowText(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    TellText();
    update();
}

QString CTextProgressCtrl::Text() const {
    if (!caption_.isEmpty()) return caption_;
    if (upper_ <= lower_) return QString();
    return QString("%1%").arg(static_cast<int>(Fraction() * 100.0));
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    QProgressBar::resizeEvent(event);
    filledWidth_ = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent* event) {
    // Nothing sensible can be drawn for such a range; as the background is
    // never erased, the bar keeps what it showed before.
    if (upper_ <= lower_) return;
    const QRect r = rect();
    QPainter target(this);
    CMemDC dc(target, event->rect());
    QPainter& p = dc.Painter();

    // Positions outside the range are not clamped by the callers' contract;
    // the bar itself stays within the control.
    const int split = r.left() + std::clamp(static_cast<int>(r.width() * Fraction()), 0, r.width());
    const QRect filled(r.left(), r.top(), split - r.left(), r.height());
    const QRect unfilled(split, r.top(), r.right() + 1 - split, r.height());
    p.fillRect(filled, fill_);
    p.fillRect(unfilled, empty_);

    const QString text = Text();
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    p.save();
    p.setClipRect(filled);
    p.setPen(textOnFill_);
    p.drawText(r, flags, text);
    p.setClipRect(unfilled);
    p.setPen(textOnEmpty_);
    p.drawText(r, flags, text);
    p.restore();
}

}  // namespace quandor::ui
