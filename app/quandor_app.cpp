#include "app/quandor_app.h"

#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "link/servo_usb.h"
#include "sim/simulated_adapter.h"

namespace quandor {

CQuandorApp::CQuandorApp(StartOptions options, TransportFactory realAdapter)
    : options_(std::move(options)), realAdapter_(std::move(realAdapter)) {}

CQuandorApp::~CQuandorApp() {
    // The launcher refers to the main window and its link.
    launcher_.reset();
    main_.reset();
}

bool CQuandorApp::InitInstance() {
    std::unique_ptr<HidTransport> transport;
    if (options_.simulate) {
        auto simulator = std::make_unique<sim::SimulatedAdapter>(options_.simOptions);
        // A state file that cannot be read is refused before anything runs,
        // so that it is neither ignored nor overwritten.
        startError_ = simulator->StateError();
        if (!startError_.empty()) return false;
        transport = std::move(simulator);
    } else {
        transport = realAdapter_();
    }

    main_ = std::make_unique<CServoMain>();
    main_->SetLink(std::make_unique<CServoUsb>(std::move(transport)));
    main_->Create(options_.positionTab);

    launcher_ = std::make_unique<CQuandorDlg>(main_->Link(), main_.get());
    launcher_->show();
    return true;
}

}  // namespace quandor
