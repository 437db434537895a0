#pragma once

#include <memory>
#include <thread>

#include "app/quandor_app.h"
#include "sim/sim_options.h"
#include "support/sim_link.h"

class QAbstractButton;

namespace quandor {
class CQuandorDlg;
class CServoMain;
}  // namespace quandor

namespace quandor::testing {

// The program as it starts, on a simulated adapter whose adapter searches
// are counted: the launcher up, the main window built and hidden.
class SimApp {
public:
    explicit SimApp(const sim::SimOptions& options = {}, bool positionTab = false);
    ~SimApp();

    CQuandorApp& App() { return app_; }
    CServoMain& Main() { return *app_.MainWindow(); }
    CQuandorDlg& Launcher() { return *app_.Launcher(); }
    sim::SimulatedAdapter& Adapter() { return transport_->Adapter(); }
    int OpenCalls() const { return transport_->OpenCalls(); }
    std::thread::id OpenThread() const { return transport_->OpenThread(); }

    // Clicks a launcher button by its control ID, as the user would, and
    // waits until the exchanges it started have ended and shown their result.
    void ClickLauncher(int controlId);
    // Clicks the tab at index in the main window's strip, and waits likewise.
    void ClickTab(int index);

private:
    CountingTransport* transport_ = nullptr;  // owned by the link
    CQuandorApp app_;
};

}  // namespace quandor::testing
