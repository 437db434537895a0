#include "app/quandor_app.h"

#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "link/reopening_transport.h"
#include "link/servo_usb.h"
#include "transport/transport_choice.h"

namespace quandor {

CQuandorApp::CQuandorApp(StartOptions options, TransportFactory realAdapter)
    : options_(std::move(options)), realAdapter_(std::move(realAdapter)) {}

CQuandorApp::~CQuandorApp() {
    // The launcher refers to the main window and its link.
    launcher_.reset();
    main_.reset();
}

bool CQuandorApp::InitInstance() {
    TransportChoice choice = ChooseTransport(
        options_.simulate ? std::optional(options_.simOptions) : std::nullopt, realAdapter_);
    startError_ = choice.error;
    if (!startError_.empty()) return false;

    main_ = std::make_unique<CServoMain>();
    // A bumped cable should not mean a restart: the next action looks for
    // the adapter again.
    auto adapter = std::make_unique<ReopeningTransport>(std::move(choice.transport));
    const ReopeningTransport* watch = adapter.get();
    main_->SetLink(std::make_unique<CServoUsb>(std::move(adapter)), watch);
    main_->Create(options_.positionTab);

    launcher_ = std::make_unique<CQuandorDlg>(main_->Link(), main_.get());
    launcher_->show();
    return true;
}

}  // namespace quandor
