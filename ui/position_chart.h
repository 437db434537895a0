#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <cstdint>
#include <deque>

namespace quandor::ui {

// The servo's travel over the last ten seconds: present position and goal
// against time, with the two angle limits as lines, so that travel time and
// arrival can be seen while the position page runs.
class PositionChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpanMs = 10000;
    static constexpr int kFullScale = 1023;

    explicit PositionChart(QWidget* parent = nullptr);

    // Starts an empty chart with the limits to draw.
    void Reset(int minLimit, int maxLimit);
    void SetLimits(int minLimit, int maxLimit);
    // One reading, elapsedMs after the previous one; samples older than the
    // span are dropped.
    void AddSample(int elapsedMs, int position, int goal);

    struct Sample {
        std::int64_t timeMs;
        int position;
        int goal;
    };
    const std::deque<Sample>& Samples() const { return samples_; }

    // The colours of the lines on a background of palette's Base.
    struct Colours {
        QColor position;
        QColor goal;
        QColor limit;
    };
    static Colours LineColours(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void TellValue();

    std::deque<Sample> samples_;
    std::int64_t nowMs_ = 0;
    int minLimit_ = 0;
    int maxLimit_ = kFullScale;
};

}  // namespace quandor::ui
