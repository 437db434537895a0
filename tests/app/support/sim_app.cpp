/*
 * Starts the whole program on a simulated adapter and drives it with mouse clicks. The constructor
 * hands the program a factory for the counting transport and keeps a raw pointer to what it makes.
 * The click helpers then wait until the link has gone quiet, so a test can check the result
 * directly.
 */
#include "support/sim_app.h"

#include <QAbstractButton>
#include <QTabBar>
#include <QTest>

#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "support/link_wait.h"
#include "ui/control_id.h"

namespace quandor::testing {

namespace {
StartOptions RealAdapterOptions(bool positionTab) {
    StartOptions options;
    options.positionTab = positionTab;
    return options;
}
}  // namespace

SimApp::SimApp(const sim::SimOptions& options, bool positionTab)
    // Started as on the real adapter, with the simulator as the "real" one,
    // so that the searches can be counted.
    : app_(RealAdapterOptions(positionTab), [this, options] {
          auto transport = std::make_unique<CountingTransport>(options);
          // transport_ is declared ahead of app_, so its null initializer has run before app_ can
          // call this; in the other order it could wipe the pointer.
          transport_ = transport.get();
          return transport;
      }) {
    if (!app_.InitInstance()) qFatal("the program did not start");
}

SimApp::~SimApp() = default;

void SimApp::ClickLauncher(int controlId) {
    auto* button = ui::Control<QAbstractButton>(&Launcher(), controlId);
    if (!button) qFatal("no launcher button %d", controlId);
    QTest::mouseClick(button, Qt::LeftButton);
    if (!WaitForLink(Main().Session())) qFatal("the launcher's exchanges did not end");
}

void SimApp::ClickTab(int index) {
    QTabBar* bar = Main().TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    if (!WaitForLink(Main().Session())) qFatal("the page change's exchanges did not end");
}

}  // namespace quandor::testing
