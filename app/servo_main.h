#pragma once

#include <QIcon>
#include <array>
#include <functional>
#include <memory>

#include "link/servo_usb.h"
#include "pages/upgrade_report.h"
#include "table/servo_table.h"
#include "ui/adapter_session.h"
#include "ui/input_gate.h"
#include "ui/quandor_dialog.h"

class QLabel;
class QTabBar;
class QTimer;

namespace Ui {
class CServoMain;
}

namespace quandor {

class CRobotDlg;
class ReopeningTransport;
class ServoPG;
class ServoTest;

// The main window: a tab strip over the three pages. It owns the link, the
// link worker that every page's exchanges run on, and the one control-table
// image (changed on the UI thread only), and hands them to every page.
class CServoMain : public ui::QuandorDialog {
    Q_OBJECT
public:
    enum PageIndex { kTestPage = 0, kProgramPage = 1, kPositionPage = 2 };
    static constexpr int kPageCount = 3;
    // The pages sit this far below the top of the strip, under the tab buttons.
    static constexpr int kTabHeight = 25;
    // FitToPage: the window's client area is the page plus these margins;
    // the test page gets 10 pixels more at the bottom than the others.
    static constexpr int kPageWidthMargin = 30;
    static constexpr int kPageHeightMargin = 75;
    static constexpr int kTestPageHeightMargin = 85;

    // Ends the program as the close box does: the cycle stops, the jobs are
    // cancelled and the event loop ends (the link and the simulator's state
    // go with the main window). A firmware upgrade is cancelled before its
    // next block, as CANCEL does, and the program ends once its job has
    // ended, at most one block exchange later; upgradeCancelled then hears
    // where it stopped.
    using UpgradeCancelled = std::function<void(const UpgradeReport&)>;
    void EndProgram(UpgradeCancelled upgradeCancelled = {});

    explicit CServoMain(QWidget* parent = nullptr);
    ~CServoMain() override;

    // The main window owns the link from here on. adapter, when given, is
    // the link's transport that opens the adapter again after an unplug; the
    // status text reads from it whether the adapter is there.
    void SetLink(std::unique_ptr<CServoUsb> link, ReopeningTransport* adapter = nullptr);
    CServoUsb* Link() const { return link_.get(); }
    ServoTable& Table() { return table_; }
    ui::AdapterSession& Session() { return *session_; }

    // Builds the pages; once, after SetLink. The window stays hidden.
    // positionTab adds a third tab, "POSITION", for the position page, which
    // otherwise no tab reaches.
    void Create(bool positionTab = false);

    // Makes index current, selects its tab and shows its page. Hides nothing:
    // it is meant for the first showing, while every page is hidden.
    void SelectPage(int index);
    // Sizes the strip to the page plus the tab buttons and the window around
    // it; the test page gets 10 pixels more at the bottom than the others.
    void FitToPage(QWidget* page);
    // Held off while a firmware upgrade uses the link, so that a page change
    // cannot start a second exchange meanwhile.
    void SetPageSwitchingEnabled(bool enabled);

    ServoTest* TestPage() const { return testPage_; }
    ServoPG* ProgramPage() const { return programPage_; }
    CRobotDlg* PositionPage() const { return positionPage_; }
    QWidget* Page(int index) const;
    int CurrentPage() const { return current_; }
    QWidget* TabStrip() const;
    QTabBar* TabBar() const;

    // The small text under the pages that says whether the adapter is there,
    // and after a firmware upgrade that did not complete, what it left the
    // servo with and what to do next. A window timer keeps it current, and
    // the session looks at the adapter once a second while idle (no
    // exchange), so a pulled cable, or one pulled and put back, shows within
    // two seconds. News of a restore gives way to the plain state at
    // the next page change or action.
    QLabel* AdapterStatus() const { return adapterStatus_; }
    void UpdateAdapterStatus();
    static constexpr int kAdapterStatusMs = 250;
    ui::InputGate* Gate() const { return gate_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog(bool positionTab);
    void OnSelChange(int index);
    // Selects a tab without running the page switching again.
    void SetTabQuietly(int index);
    void OnUpgradeEnded(const UpgradeReport& report);
    void Quit();

    QIcon icon_;
    std::unique_ptr<Ui::CServoMain> ui_;
    std::unique_ptr<CServoUsb> link_;
    std::unique_ptr<ui::AdapterSession> session_;
    ServoTable table_;
    const ReopeningTransport* adapter_ = nullptr;
    QLabel* adapterStatus_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    ui::InputGate* gate_ = nullptr;
    QString news_;  // the last thing the session said of the adapter
    // What the last upgrade left the servo with, or that an identification
    // found it running only its bootloader.
    QString upgradeNews_;
    // The servo answered only as its bootloader when last looked for, or an
    // upgrade left it so.
    bool servoInBootloader_ = false;
    // The firmware file OPEN loaded, until an upgrade starts.
    QString firmwareNews_;
    // The program ends once the upgrade's job has ended.
    bool endAfterUpgrade_ = false;
    UpgradeCancelled upgradeCancelled_;
    ServoPG* programPage_ = nullptr;
    ServoTest* testPage_ = nullptr;
    CRobotDlg* positionPage_ = nullptr;
    std::array<QWidget*, kPageCount> pages_{};
    int current_ = kTestPage;
};

}  // namespace quandor
