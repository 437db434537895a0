#pragma once

#include <memory>

#include "link/servo_usb.h"
#include "table/servo_table.h"
#include "ui/quandor_dialog.h"

namespace Ui {
class ServoPG;
}

namespace quandor {

// The program page: shows, edits, reads, writes, saves and loads the
// servo's settings.
class ServoPG : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Sends nothing; the table is the main window's.
    ServoPG(CServoUsb* link, ServoTable* table);
    ~ServoPG() override;

    // Builds the page's controls from its template as a hidden child of parent.
    void Create(QWidget* parent);

    // Shows every table field in the page's controls.
    void ShowTable();

private:
    // The page's commands, still to come, talk through these.
    [[maybe_unused]] CServoUsb* link_;
    [[maybe_unused]] ServoTable* table_;
    std::unique_ptr<Ui::ServoPG> ui_;
};

}  // namespace quandor
