#pragma once

#include <memory>

#include "link/servo_usb.h"
#include "table/servo_table.h"
#include "ui/controls.h"

namespace Ui {
class ServoPG;
}

namespace quandor {

class CServoMain;

// The program page: shows, edits, reads, writes, saves and loads the
// servo's settings.
class ServoPG : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Starts the shared table from zeros plus the defaults. Sends nothing.
    ServoPG(CServoMain* main, CServoUsb* link, ServoTable* table);
    ~ServoPG() override;

    // Builds the page's controls from its template as a hidden child of parent.
    void Create(QWidget* parent);

    // Shows every table field in the page's controls.
    void ShowTable();

private:
    // The page's commands, still to come, talk through these.
    [[maybe_unused]] CServoMain* m_pMain;
    [[maybe_unused]] CServoUsb* m_pLink;
    ServoTable* m_pTable;
    std::unique_ptr<Ui::ServoPG> ui_;
};

}  // namespace quandor
