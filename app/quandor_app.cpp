#include "app/quandor_app.h"

#include <cstdio>

#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "app/state_wait.h"
#include "app/termination.h"
#include "app/upgrade_words.h"
#include "link/reopening_transport.h"
#include "link/servo_usb.h"
#include "transport/transport_choice.h"
#include "ui/focus_ring.h"
#include "ui/message.h"

namespace quandor {

CQuandorApp::CQuandorApp(StartOptions options, TransportFactory realAdapter)
    : options_(std::move(options)), realAdapter_(std::move(realAdapter)) {}

CQuandorApp::~CQuandorApp() {
    // The launcher refers to the main window and its link.
    launcher_.reset();
    main_.reset();
    if (endsOnSignals_) EndOnTerminationSignals({});
}

bool CQuandorApp::InitInstance() {
    TransportChoice choice = ChooseTransportWaiting(
        options_.simulate ? std::optional(options_.simOptions) : std::nullopt, realAdapter_,
        [this] { return endRequested_; });
    startError_ = choice.error;
    if (!startError_.empty()) {
        // Nobody is there to answer a box when a signal ended the start.
        if (!endRequested_) ui::ShowMessage(nullptr, QString::fromStdString(startError_));
        return false;
    }

    ui::ShowFocusRing();
    main_ = std::make_unique<CServoMain>();
    // A bumped cable should not mean a restart: the next action looks for
    // the adapter again.
    auto adapter = std::make_unique<ReopeningTransport>(std::move(choice.transport));
    ReopeningTransport* watch = adapter.get();
    main_->SetLink(std::make_unique<CServoUsb>(std::move(adapter)), watch);
    main_->Create(options_.positionTab);

    launcher_ = std::make_unique<CQuandorDlg>(main_.get());
    launcher_->show();
    return true;
}

void CQuandorApp::EndOnSignals() {
    endsOnSignals_ = true;
    EndOnTerminationSignals([this] {
        endRequested_ = true;
        if (!main_) return;
        // Nobody may be watching the window (a logout, a service manager):
        // where the upgrade stopped goes where a log keeps it.
        main_->EndProgram([](const UpgradeReport& report) {
            const QString line = UpgradeEndedBySignalLine(report);
            if (!line.isEmpty()) std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        });
    });
}

}  // namespace quandor
