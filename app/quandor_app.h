#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "transport/transport_choice.h"

namespace quandor {

class CQuandorDlg;
class CServoMain;

// Starts the program: the hidden main window, the one link and the launcher.
// The adapter is opened only when the user picks a mode.
class CQuandorApp {
public:
    // realAdapter makes the transport to the real adapter; the simulated
    // one is built here when the options ask for it.
    CQuandorApp(StartOptions options, TransportFactory realAdapter);
    ~CQuandorApp();
    CQuandorApp(const CQuandorApp&) = delete;
    CQuandorApp& operator=(const CQuandorApp&) = delete;

    // True when the windows are up; false, with StartError(), when the
    // simulator's state file cannot be used.
    bool InitInstance();
    const std::string& StartError() const { return startError_; }
    // A termination signal ends the program as the main window's close box
    // does: the cycle and the jobs end and the simulator's state is saved.
    // A firmware upgrade is cancelled before its next block, and standard
    // error names the block it reached. Called before InitInstance, a signal
    // during the start gives up a wait for the simulator's state file.
    void EndOnSignals();

    CServoMain* MainWindow() const { return main_.get(); }
    CQuandorDlg* Launcher() const { return launcher_.get(); }

private:
    StartOptions options_;
    TransportFactory realAdapter_;
    std::string startError_;
    bool endRequested_ = false;  // a termination signal came
    bool endsOnSignals_ = false;
    std::unique_ptr<CServoMain> main_;
    std::unique_ptr<CQuandorDlg> launcher_;
};

}  // namespace quandor
