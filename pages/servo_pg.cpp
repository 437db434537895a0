#include "pages/servo_pg.h"

#include "ui_servo_pg.h"

namespace quandor {

ServoPG::ServoPG(CServoMain* main, CServoUsb* link, ServoTable* table)
    : m_pMain(main), m_pLink(link), m_pTable(table), ui_(std::make_unique<Ui::ServoPG>()) {
    m_pTable->bytes.fill(0);
    ResetDefaults(*m_pTable);
}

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
