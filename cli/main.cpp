// quandorctl: the servo programmer's operations for scripts and headless
// machines, on the real adapter or, with --simulate, on the simulated one.
#include "cli/run.h"
#include "cli/terminal.h"
#include "link/hidapi/hidapi_transport.h"

int main(int argc, char** argv) {
    // Device names beyond ASCII: hidapi decodes them by LC_CTYPE, which alone
    // is set here. Without a UTF-8 locale they come back empty, which the
    // doctor says of them.
    (void)quandor::DecodeDeviceStringsAsUtf8();
    // What is printed is UTF-8; a Windows console is told so for the run.
    const quandor::cli::ConsoleUtf8 console;
    return quandor::cli::Run(argc, argv);
}
