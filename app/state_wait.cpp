/*
 * Chooses a transport and, while another run holds the simulator state file, chooses again on a
 * timer behind a modal dialog. One TransportChoice is carried through: each retry overwrites the
 * first result, and its stateBusy flag alone decides whether an error is written at the end. The
 * lambdas use the function's locals by reference, which works because the dialog, the timer and
 * those locals all live until the function returns.
 */
#include "app/state_wait.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace quandor {

namespace {

// How often the state file is looked at again while another run holds it.
constexpr auto kRetryPause = std::chrono::milliseconds(200);

QString PathText(const sim::SimOptions& options) {
    return QString::fromStdString(options.statePath);
}

}  // namespace

TransportChoice ChooseTransportWaiting(const std::optional<sim::SimOptions>& simulate,
                                       const TransportFactory& realAdapter,
                                       const std::function<bool()>& stopWaiting) {
    if (!simulate || simulate->statePath.empty()) return ChooseTransport(simulate, realAdapter);

    // Each look takes the lock without waiting; the window does the waiting.
    sim::SimOptions once = *simulate;
    // The retries run on the event loop's thread, so a look that blocked would freeze the dialog
    // and its button.
    once.stateWait = std::chrono::milliseconds(0);
    once.onStateWait = nullptr;
    TransportChoice choice = ChooseTransport(once, realAdapter);
    if (!choice.stateBusy) return choice;

    // For display only, and cut to whole seconds: 1500 ms shows as 1 s, while the deadline below
    // uses the full value.
    const auto waitSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(simulate->stateWait).count();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("stateWaitDialog"));
    dialog.setWindowTitle(QStringLiteral("Quandor"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(QStringLiteral("Another run is using the simulator state file\n%1\n\n"
                                           "Waiting for it to finish (up to %2 s)...")
                                .arg(PathText(*simulate))
                                .arg(waitSeconds),
                            &dialog);
    layout->addWidget(text);
    auto* giveUp = new QPushButton(QStringLiteral("Give up"), &dialog);
    giveUp->setObjectName(QStringLiteral("giveUpButton"));
    layout->addWidget(giveUp, 0, Qt::AlignRight);

    std::string outcome;
    QObject::connect(giveUp, &QPushButton::clicked, &dialog, [&] {
        outcome = "gave up waiting";
        dialog.reject();
    });
    const auto deadline = std::chrono::steady_clock::now() + simulate->stateWait;
    QTimer retry;
    retry.setInterval(kRetryPause);
    QObject::connect(&retry, &QTimer::timeout, &dialog, [&] {
        if (stopWaiting && stopWaiting()) {
            outcome = "the program was ended while it waited";
            dialog.reject();
            return;
        }
        // Looked at before the deadline is checked, so a file released during the last pause is
        // still taken.
        choice = ChooseTransport(once, realAdapter);
        if (!choice.stateBusy) {
            dialog.accept();
        } else if (std::chrono::steady_clock::now() >= deadline) {
            outcome = "waited " + std::to_string(waitSeconds) + " s for it";
            dialog.reject();
        }
    });
    retry.start();
    dialog.exec();
    retry.stop();
    // Judged by the last choice, not by how the dialog closed.
    if (choice.stateBusy) {
        choice.error = "the simulator state file " + simulate->statePath +
                       " is in use by another run (" + outcome + ")";
    }
    return choice;
}

}  // namespace quandor
