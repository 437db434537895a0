#include "ui/position_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace quandor::ui {

PositionChart::PositionChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Travel of the last ten seconds"));
}

void PositionChart::Reset(int minLimit, int maxLimit) {
    samples_.clear();
    nowMs_ = 0;
    SetLimits(minLimit, maxLimit);
}

void PositionChart::SetLimits(int minLimit, int maxLimit) {
    minLimit_ = minLimit;
    maxLimit_ = maxLimit;
    TellValue();
    update();
}

void PositionChart::AddSample(int elapsedMs, int position, int goal) {
    nowMs_ += std::max(elapsedMs, 0);
    samples_.push_back({nowMs_, position, goal});
    // One sample older than the span stays, so the lines reach the left edge.
    while (samples_.size() > 2 && samples_[1].timeMs <= nowMs_ - kSpanMs) samples_.pop_front();
    TellValue();
    update();
}

void PositionChart::TellValue() {
    // What the chart shows now, for a screen reader, which cannot see the lines.
    QString text = QStringLiteral("limits %1 to %2").arg(minLimit_).arg(maxLimit_);
    if (!samples_.empty())
        text = QStringLiteral("position %1, goal %2, ")
                   .arg(samples_.back().position)
                   .arg(samples_.back().goal) +
               text;
    if (accessibleDescription() != text) setAccessibleDescription(text);
}

PositionChart::Colours PositionChart::LineColours(const QPalette& palette) {
    // Blue and red as the legend says, dark on a light background and light
    // on a dark one, so that both lines stand out (4.5:1 or more) on either.
    const bool darkBase = palette.color(QPalette::Base).lightnessF() < 0.5;
    QColor limit = palette.color(QPalette::Text);
    limit.setAlphaF(0.55);
    if (darkBase) return {QColor(0x7F, 0xB2, 0xFF), QColor(0xFF, 0x7A, 0x6B), limit};
    return {QColor(0x1F, 0x5F, 0xBF), QColor(0xC0, 0x39, 0x2B), limit};
}

void PositionChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -14);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setRenderHint(QPainter::Antialiasing);

    // Positions may be anything a 16-bit register holds; the chart shows the
    // servo's travel and clamps the rest to its edges.
    auto y = [&](int position) {
        const double v = std::clamp(position, 0, kFullScale) / static_cast<double>(kFullScale);
        return area.bottom() - v * area.height();
    };
    auto x = [&](std::int64_t timeMs) {
        const double age = static_cast<double>(nowMs_ - timeMs) / kSpanMs;
        return area.right() - std::min(age, 1.0) * area.width();
    };

    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawRect(area);
    const Colours colours = LineColours(palette());
    QPen limitPen(colours.limit, 1, Qt::DashLine);
    p.setPen(limitPen);
    for (int limit : {minLimit_, maxLimit_})
        p.drawLine(QPointF(area.left(), y(limit)), QPointF(area.right(), y(limit)));

    if (!samples_.empty()) {
        QPainterPath goal, position;
        const Sample& first = samples_.front();
        goal.moveTo(x(first.timeMs), y(first.goal));
        position.moveTo(x(first.timeMs), y(first.position));
        for (std::size_t i = 1; i < samples_.size(); ++i) {
            const Sample& s = samples_[i];
            // The goal jumps: drawn as steps.
            goal.lineTo(x(s.timeMs), y(samples_[i - 1].goal));
            goal.lineTo(x(s.timeMs), y(s.goal));
            position.lineTo(x(s.timeMs), y(s.position));
        }
        p.setPen(QPen(colours.goal, 1.5));
        p.drawPath(goal);
        p.setPen(QPen(colours.position, 2));
        p.drawPath(position);
    }

    p.setPen(palette().color(QPalette::Text));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    p.setFont(small);
    const QRectF legend(area.left(), area.bottom() + 1, area.width(), 12);
    p.drawText(legend, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("-10 s"));
    p.drawText(
        legend, Qt::AlignHCenter | Qt::AlignVCenter,
        QStringLiteral("pos (blue), goal (red), limits %1 / %2").arg(minLimit_).arg(maxLimit_));
    p.drawText(legend, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("now"));
}

}  // namespace quandor::ui
