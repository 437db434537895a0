// The text progress bar: what it shows, and when it repaints.

#include "ui/text_progress_ctrl.h"

#include <QPainter>
#include <QtTest>

#include "support/patience.h"
#include "ui/mem_dc.h"

using quandor::ui::CMemDC;
using quandor::ui::CTextProgressCtrl;

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class TextProgressCtrlTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CTextProgressCtrl> bar_;
    PaintCounter counter_;

    // Lets queued repaints happen; returns how many paints came.
    int PaintsAfterEvents() {
        const int before = counter_.paints;
        QCoreApplication::processEvents();
        return counter_.paints - before;
    }

    // The bar takes its colours from the palette when it is made. They are
    // read at that moment too: read later, the palette's colour group follows
    // whether the window is active, and another window on the same desktop
    // taking the activation changes them.
    QColor fill_;
    QColor empty_;
    QColor Fill() const { return fill_; }
    QColor Empty() const { return empty_; }

private slots:
    void init() {
        bar_ = std::make_unique<CTextProgressCtrl>();
        fill_ = bar_->palette().color(QPalette::Highlight);
        empty_ = bar_->palette().color(QPalette::Base);
        bar_->resize(200, 20);
        bar_->installEventFilter(&counter_);
        bar_->show();
        QVERIFY(QTest::qWaitForWindowExposed(bar_.get(), quandor::testing::kPatienceMs));
        QCoreApplication::processEvents();
        counter_.paints = 0;
    }
    void cleanup() { bar_.reset(); }

    void NewBarShowsZeroPercentOverAnEmptyBar() {
        QCOMPARE(bar_->Text(), QString("0%"));
        const QImage shot = bar_->grab().toImage();
        QCOMPARE(shot.pixelColor(0, 0), Empty());
        QCOMPARE(shot.pixelColor(199, 19), Empty());
    }

    void PercentageIsTruncated_data() {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("text");
        QTest::newRow("two of three") << 0 << 3 << 2 << "66%";
        QTest::newRow("just below the end") << 0 << 1000 << 999 << "99%";
        QTest::newRow("offset range") << 10 << 20 << 15 << "50%";
        QTest::newRow("the end") << 0 << 96 << 96 << "100%";
    }
    void PercentageIsTruncated() {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, pos);
        QFETCH(QString, text);
        bar_->SetRange(lower, upper);
        bar_->SetPos(pos);
        QCOMPARE(bar_->Text(), text);
    }

    void BarAndTextSplitAtTheSameEdge() {
        bar_->SetRange(0, 4);
        bar_->SetWindowText(QString(30, QChar(0x2588)));  // full blocks across the middle
        bar_->SetPos(2);
        const QImage shot = bar_->grab().toImage();
        QCOMPARE(shot.pixelColor(99, 0), Fill());
        QCOMPARE(shot.pixelColor(100, 0), Empty());
        // The text is in the bar's background colour over the bar and in the
        // bar's colour over the rest: both sides hold some of each.
        int emptyOnFill = 0, fillOnEmpty = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 60; x < 140; ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (x < 100 && c == Empty()) ++emptyOnFill;
                if (x >= 100 && c == Fill()) ++fillOnEmpty;
            }
        QVERIFY(emptyOnFill > 0);
        QVERIFY(fillOnEmpty > 0);
    }

    void SetPosReturnsThePreviousPosition() {
        bar_->SetRange(0, 10);
        bar_->SetStep(3);
        QCOMPARE(bar_->SetPos(4), 0);
        QCOMPARE(bar_->StepIt(), 4);
        QCOMPARE(bar_->StepIt(), 7);
        QCOMPARE(bar_->Pos(), 10);
    }

    void RepaintsOnlyWhenTheFilledWidthChanges() {
        bar_->SetRange(0, 1000);  // 200 pixels: one per five positions
        QCOMPARE(PaintsAfterEvents(), 0);
        bar_->SetPos(1);
        QCOMPARE(counter_.paints, 1);  // the first SetPos always repaints, at once
        bar_->SetPos(4);
        QCOMPARE(counter_.paints, 1);
        bar_->SetPos(5);
        QCOMPARE(counter_.paints, 2);
        bar_->resize(300, 20);
        QCoreApplication::processEvents();
        counter_.paints = 0;
        bar_->SetPos(5);
        QCOMPARE(counter_.paints, 1);  // a resize forgets the width
    }

    void EmptyRangePaintsNothing() {
        bar_->SetRange(0, 0);
        QCOMPARE(bar_->SetPos(3), 0);
        QCOMPARE(bar_->Pos(), 3);
        QCOMPARE(counter_.paints, 0);
        QCOMPARE(bar_->Text(), QString());
    }

    void CaptionReplacesThePercentage() {
        bar_->SetWindowText("WRITE");
        QCOMPARE(bar_->GetWindowText(), QString("WRITE"));
        QCOMPARE(bar_->Text(), QString("WRITE"));
        QCOMPARE(PaintsAfterEvents(), 1);
        bar_->SetWindowText("WRITE");
        QCOMPARE(PaintsAfterEvents(), 0);
        bar_->SetWindowText("write");
        QCOMPARE(PaintsAfterEvents(), 1);
        bar_->SetWindowText(QString());
        QCOMPARE(bar_->Text(), QString("0%"));
        QCOMPARE(PaintsAfterEvents(), 1);
    }

    void MemDcDeliversOnlyItsArea() {
        QImage target(40, 20, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::white);
        {
            QPainter painter(&target);
            CMemDC dc(painter, QRect(10, 5, 20, 10));
            QVERIFY(dc.Offscreen());
            dc.Painter().fillRect(QRect(0, 0, 40, 20), Qt::black);
            // Nothing reaches the target before the surface is delivered.
            QCOMPARE(target.pixelColor(15, 10), QColor(Qt::white));
        }
        QCOMPARE(target.pixelColor(10, 5), QColor(Qt::black));
        QCOMPARE(target.pixelColor(29, 14), QColor(Qt::black));
        QCOMPARE(target.pixelColor(9, 5), QColor(Qt::white));
        QCOMPARE(target.pixelColor(30, 14), QColor(Qt::white));
        QCOMPARE(target.pixelColor(15, 4), QColor(Qt::white));
    }
};

QTEST_MAIN(TextProgressCtrlTest)
#include "text_progress_ctrl_test.moc"
