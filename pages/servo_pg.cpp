#include "pages/servo_pg.h"

#include "ui/dialog_units.h"
#include "ui_servo_pg.h"

namespace quandor {

ServoPG::ServoPG(CServoUsb* link, ServoTable* table)
    : link_(link), table_(table), ui_(std::make_unique<Ui::ServoPG>()) {}

ServoPG::~ServoPG() = default;

void ServoPG::Create(QWidget* parent) {
    ui_->setupUi(this);
    setFont(ui::DialogFont());
    ui::ApplyDialogUnits(this);
    // A page is a plain child of the tab strip, not a window of its own.
    setParent(parent, Qt::Widget);
    hide();
}

void ServoPG::ShowTable() {}

}  // namespace quandor
