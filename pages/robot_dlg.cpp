#include "pages/robot_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

#include "ui/dialog_units.h"
#include "ui/resources.h"
#include "ui_robot_dlg.h"

namespace quandor {

namespace {
constexpr int kMaxPosition = 1023;
}  // namespace

CRobotDlg::CRobotDlg(CServoUsb* link, ServoTable* table)
    : link_(link), table_(table), ui_(std::make_unique<Ui::CRobotDlg>()) {}

CRobotDlg::~CRobotDlg() = default;

void CRobotDlg::Create(QWidget* parent) {
    InitResources();
    ui_->setupUi(this);
    setFont(ui::DialogFont());
    ui::ApplyDialogUnits(this);
    PlacePicture();
    // A page is a plain child of the tab strip, not a window of its own.
    setParent(parent, Qt::Widget);
    hide();
    OnInitDialog();
}

void CRobotDlg::PlacePicture() {
    // The picture shows at its own pixel size from the template's corner, as
    // a bitmap control does; only a page too small for it scales it down.
    QLabel* picture = ui_->picture;
    const QPixmap art(kBitmap137);
    if (art.isNull()) return;
    const QRect room(picture->pos(), QSize(width() - picture->x(), height() - picture->y()));
    QSize size = art.size();
    if (size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room.size(), Qt::KeepAspectRatio);
    picture->setGeometry(QRect(room.topLeft(), size));
    picture->setPixmap(art);
}

void CRobotDlg::OnInitDialog() {
    ui_->cycleCheck->setChecked(cycle_ == 1);
    ui_->goalSlider->setRange(0, kMaxPosition);
    const int goal = table_->Get16(reg::GoalPosition);
    ui_->goalSlider->setValue(goal);
    ShowGoal(goal);
    ShowStatus();
}

void CRobotDlg::ShowGoal(int value) {
    ui_->goalLabel->setText(QStringLiteral("Goal:%1").arg(value));
}

void CRobotDlg::ShowStatus() {
    ui_->posLabel->setText(QStringLiteral("Pos:%1").arg(table_->Get16(reg::PresentPosition)));
    ui_->torqueLabel->setText(QStringLiteral("Troque:%1").arg(table_->Get16(reg::PresentTorque)));
    ui_->rpmLabel->setText(QStringLiteral("rpm:%1").arg(rpm_));
    ui_->secPer60Label->setText(
        QStringLiteral("S/60:%1").arg(static_cast<double>(secPer60_), 0, 'f', 2));
    ui_->speedLabel->setText(QStringLiteral("Speed:%1").arg(table_->Get16(reg::PresentSpeed)));
}

void CRobotDlg::StopMotion() {
    ui_->torqueButton->setText(QStringLiteral("ON"));
    ui_->cycleCheck->setEnabled(true);
}

}  // namespace quandor
