// quandorctl: the servo programmer's operations for scripts and headless
// machines, on the real adapter or, with --simulate, on the simulated one.
#include "cli/run.h"

int main(int argc, char** argv) {
    return quandor::cli::Run(argc, argv);
}
