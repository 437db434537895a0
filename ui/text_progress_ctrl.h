#pragma once

#include <QColor>
#include <QProgressBar>
#include <QString>

namespace quandor::ui {

// A progress bar that paints itself: the filled part from the left, the rest
// in the background colour, and centred over both a text (the percentage
// done, or a caption) whose colour flips exactly at the edge of the bar. It
// keeps its own range and position; the base class's stay at their
// defaults and are never shown.
//
// It never erases its background and composes each paint off screen, so it
// does not flicker; SetPos repaints only when the filled part grows or
// shrinks by a whole pixel. UI thread only: callers on other threads queue
// their calls.
class CTextProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    // Stores the bounds without repainting. A range whose upper bound is not
    // above the lower one paints nothing.
    void SetRange(int lower, int upper);
    void SetStep(int step);
    // Returns the previous position.
    int SetPos(int position);
    int StepIt() { return SetPos(curPos_ + stepBy_); }

    int Pos() const { return curPos_; }
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    int Step() const { return stepBy_; }

    // A caption shown in place of the percentage until an empty one is set.
    // Setting the caption it already has does not repaint.
    void SetWindowText(const QString& caption);
    QString GetWindowText() const { return caption_; }

    // What the bar shows: the caption, or the percentage truncated ("66%"
    // at 2 of 0..3).
    QString Text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double Fraction() const;
    void TellText();

    int curPos_ = 0;
    int stepBy_ = 1;
    int upper_ = 100;
    int lower_ = 0;
    QString caption_;
    int filledWidth_ = -1;  // at the last repaint SetPos asked for; -1 after a resize
    // Taken from the palette once; a later change of the style does not
    // reach an existing bar.
    QColor fill_;
    QColor empty_;
    QColor textOnEmpty_;
    QColor textOnFill_;
};

}  // namespace quandor::ui
