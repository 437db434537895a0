// The test page's firmware upgrade group: OPEN loads a file into the image,
// WRITE sends it to the servo's bootloader on a worker thread and, captioned
// CANCEL, asks the worker to stop before its next block.
#include <QCoreApplication>
#include <filesystem>

#include "firmware/firmware_loader.h"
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
const QString kOutputOff = QStringLiteral("ON");  // the fail-safe button offers to switch it on
}  // namespace

void ServoTest::ConnectUpgrade() {
    connect(ui_->buttonOpen, &QPushButton::clicked, this, &ServoTest::OnOpen);
    connect(ui_->buttonWrite, &QPushButton::clicked, this, &ServoTest::OnWrite);
}

void ServoTest::OnOpen() {
    if (upgrading_) return;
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
}

void ServoTest::OnWrite() {
    if (!ui::CaptionIs(ui_->buttonWrite, kWrite)) {
        continue_ = false;
        return;
    }
    // The caption reads WRITE again before the worker has restored the
    // adapter; a second transfer waits until it has.
    if (upgrading_) return;
    JoinUpgrade();

    ui_->buttonFailSafe->setText(kOutputOff);
    EnableControls(0);
    // A running pattern would keep sending widths through the link.
    StopAuto();
    ui_->buttonWrite->setText(kCancel);
    ui_->buttonOpen->setEnabled(false);
    ui_->buttonFailSafe->setEnabled(false);
    upgrading_ = true;
    emit UpgradeRunning(true);

    continue_ = true;
    workerDone_ = false;
    worker_ = std::thread([this] { UpgradeThread(); });
}

void ServoTest::UpgradeThread() {
    RunOnUi([this] { ui_->progressUpgrade->SetPos(0); }, false);
    // The bar is stepped by queued calls: the worker holds the link while it
    // transfers and never waits for the UI thread meanwhile.
    const UpgradeResult result = RunUpgrade(*link_, image_, [this](const UpgradeProgress& p) {
        if (p.stage == UpgradeProgress::Accepted)
            RunOnUi([this] { ui_->progressUpgrade->StepIt(); }, false);
        return continue_.load();
    });

    switch (result.outcome) {
        case UpgradeOutcome::Done:
            ShowUpgradeOutcome(nullptr, false);
            break;
        case UpgradeOutcome::NoServo:
            // Nothing was started in the servo: the button is free again first.
            ShowUpgradeOutcome(MessageFor(result.outcome), false);
            break;
        default:
            ShowUpgradeOutcome(MessageFor(result.outcome), true);
            break;
    }
    // With the fail-safe button on "ON" the output stays off.
    RestoreOutput(Reidentify::No);
    RunOnUi([this] { FinishUpgrade(); }, false);
    workerDone_ = true;
}

void ServoTest::ShowUpgradeOutcome(const char* message, bool messageFirst) {
    auto caption = [this] { RunOnUi([this] { ui_->buttonWrite->setText(kWrite); }, true); };
    if (!messageFirst) caption();
    // From the worker a message waits for OK, so it keeps its place before
    // or after the caption.
    if (message) ui::ShowMessage(this, QString::fromLatin1(message));
    if (messageFirst) caption();
}

void ServoTest::FinishUpgrade() {
    upgrading_ = false;
    ui_->buttonOpen->setEnabled(true);
    ui_->buttonFailSafe->setEnabled(true);
    emit UpgradeRunning(false);
}

void ServoTest::JoinUpgrade() {
    if (!worker_.joinable()) return;
    continue_ = false;
    // The worker may be waiting for the UI thread (a message, the caption):
    // keep serving it until it is done.
    while (!workerDone_) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker_.join();
}

}  // namespace quandor
