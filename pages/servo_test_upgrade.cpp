// The test page's firmware upgrade group: OPEN loads a file into the image,
// WRITE sends it to the servo's bootloader as a job on the link worker and,
// captioned CANCEL, asks the job to stop before its next block.
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <thread>

#include "firmware/firmware_loader.h"
#include "firmware/settings_keeping.h"
#include "firmware/upgrade.h"
#include "pages/servo_test.h"
#include "ui/captions.h"
#include "ui/file_dialogs.h"
#include "ui/message.h"
#include "ui_servo_test.h"

namespace quandor {

namespace {
const QString kWrite = QStringLiteral("WRITE");
const QString kCancel = QStringLiteral("CANCEL");

// What the upgrade's job hands back to the page.
struct TransferEnd {
    UpgradeResult result;
    bool began = false;   // the transfer was started, not cancelled in the queue
    FirmwareCheck check;  // after a completed transfer: what the servo runs now
};

// The waits for a servo restarting on its new firmware, cut short when the
// job is asked to stop.
Pause UnlessStopped(std::stop_token stop) {
    return [stop](std::chrono::steady_clock::duration pause) {
        const auto until = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < until) {
            if (stop.stop_requested()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stop.stop_requested();
    };
}
}  // namespace

void ServoTest::ConnectUpgrade() {
    connect(ui_->buttonOpen, &QPushButton::clicked, this, &ServoTest::OnOpen);
    connect(ui_->buttonWrite, &QPushButton::clicked, this, &ServoTest::OnWrite);
}

void ServoTest::OnOpen() {
    if (state_ == State::Upgrading) return;
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Open;
    request.owner = this;
    request.defaultSuffix = QStringLiteral("hex");
    request.filter = QStringLiteral("Hex Files (*.hex);;Bin Files (*.bin)");
    const QString name = ui::AskFileName(request);
    if (name.isEmpty()) return;

    const LoadResult loaded = LoadFirmware(std::filesystem::path(name.toStdU16String()));
    if (!loaded.Ok()) {
        // The bar and the block count stay as they were; the image can no
        // longer be trusted to be what the user chose, so WRITE waits for a
        // good file.
        ui_->buttonWrite->setEnabled(false);
        ui::ShowMessage(this, QString::fromLatin1(MessageFor(loaded.error)));
        return;
    }
    image_ = loaded.image;
    ui_->progressUpgrade->SetRange(0, image_.blockCount);
    ui_->progressUpgrade->SetStep(1);
    ui_->progressUpgrade->SetPos(0);
    ui_->buttonWrite->setEnabled(true);
    emit FirmwareLoaded(QFileInfo(name).fileName(), image_.blockCount);
}

void ServoTest::OnWrite() {
    if (state_ == State::Upgrading) {
        // CANCEL: the transfer stops before its next block, or never starts
        // when it still waits its turn; either way the page reports "upgrade
        // cancel" and the adapter is restored as after any other end.
        if (!ui::CaptionIs(ui_->buttonWrite, kWrite)) session_->Cancel();
        return;
    }

    ui::SetCaption(ui_->buttonFailSafe, ui::kCaptionOn);
    Wanted().outputOn = false;
    EnableControls(0);
    // A running pattern would keep sending widths through the link.
    StopAuto();
    ui::SetCaption(ui_->buttonWrite, kCancel);
    ui_->buttonOpen->setEnabled(false);
    ui_->buttonFailSafe->setEnabled(false);
    state_ = State::Upgrading;
    transferRunning_ = true;
    abandoned_ = false;
    emit UpgradeRunning(true);
    ui_->progressUpgrade->SetPos(0);

    // The transfer and the return to the test signal (output off) are one
    // job: nothing can come between them.
    session_->State().mode = AdapterState::Mode::Pulse;
    auto end = std::make_shared<TransferEnd>();
    const int blockCount = image_.blockCount;
    auto finish = [this, end, blockCount] {
        transferRunning_ = false;
        ShowUpgradeOutcome(end->result, abandoned_);
        FinishUpgrade();
        const bool running = end->check.Ok();
        emit UpgradeEnded({end->result.outcome, end->began, end->result.accepted, blockCount,
                           end->result.failedBlock, running ? int{end->check.version} : -1,
                           end->check.bootloaderOnly});
    };
    const SignalState signal = Signal();
    const bool queued = session_->Submit(
        ui::MakeJob({.work =
                         [image = image_, signal, end, session = session_, this](
                             CServoUsb& link, ServoTable&, std::stop_token stop) {
                             end->began = true;
                             // The bar is stepped by queued calls: the job never waits for
                             // the UI thread. CANCEL stops the transfer before its next block.
                             end->result = RunUpgrade(link, image, [&](const UpgradeProgress& p) {
                                 if (p.stage == UpgradeProgress::Accepted)
                                     session->Post([this] { ui_->progressUpgrade->StepIt(); });
                                 return !stop.stop_requested();
                             });
                             // Which firmware runs now, for the status line: a
                             // transfer that completed is no upgrade that took.
                             if (end->result.outcome == UpgradeOutcome::Done)
                                 end->check = CheckFirmwareAfterUpgrade(link, UnlessStopped(stop));
                             // With the fail-safe button on "ON" the output stays off.
                             static_cast<void>(ResumeSignal(link, signal));
                         },
                     .shown = finish,
                     .ended =
                         [this, end, signal, finish](ui::AdapterSession::Ending ending) {
                             if (ending == ui::AdapterSession::Ending::Stopped) {
                                 finish();
                                 return;
                             }
                             // CANCEL came before the transfer began: nothing of it was
                             // sent. The output goes off all the same, as the fail-safe
                             // button has said since WRITE, and the upgrade ends after that.
                             end->result.outcome = UpgradeOutcome::Cancelled;
                             const bool restoring = session_->Submit(ui::MakeJob(
                                 {.kind = ui::AdapterSession::Kind::Live,
                                  .work =
                                      [signal](CServoUsb& link, ServoTable&, std::stop_token) {
                                          static_cast<void>(SetPulseOutput(link, false));
                                          static_cast<void>(ResumeSignal(link, signal));
                                      },
                                  .shown = finish,
                                  .ended = [finish](ui::AdapterSession::Ending) { finish(); }}));
                             if (!restoring) finish();
                         }}));
    if (!queued) {
        // No thread talks to the adapter: nothing was sent, and a window
        // waiting for this transfer's end must not wait for ever.
        transferRunning_ = false;
        ui::SetCaption(ui_->buttonWrite, kWrite);
        ui::ShowMessage(this, QString::fromLatin1(MessageFor(UpgradeOutcome::NoBusMode)));
        FinishUpgrade();
        emit UpgradeEnded({UpgradeOutcome::NoBusMode, false, 0, int{image_.blockCount}, 0});
    }
}

void ServoTest::AbandonUpgrade() {
    if (!transferRunning_) return;
    abandoned_ = true;
    session_->Cancel();
}

int ServoTest::BlocksWritten() const {
    return ui_->progressUpgrade->Pos();
}

void ServoTest::ShowUpgradeOutcome(const UpgradeResult& result, bool quiet) {
    const char* message =
        result.outcome == UpgradeOutcome::Done || quiet ? nullptr : MessageFor(result.outcome);
    // With nothing started in the servo the button is free again before the
    // message; after a transfer that went wrong the message comes first.
    const bool messageFirst = result.outcome != UpgradeOutcome::Done &&
                              result.outcome != UpgradeOutcome::NoBusMode &&
                              result.outcome != UpgradeOutcome::NoServo;
    if (!messageFirst) ui::SetCaption(ui_->buttonWrite, kWrite);
    if (message) ui::ShowMessage(this, QString::fromLatin1(message));
    if (messageFirst) ui::SetCaption(ui_->buttonWrite, kWrite);
}

void ServoTest::FinishUpgrade() {
    state_ = State::Idle;
    ui_->buttonOpen->setEnabled(true);
    ui_->buttonFailSafe->setEnabled(true);
    emit UpgradeRunning(false);
}

}  // namespace quandor
