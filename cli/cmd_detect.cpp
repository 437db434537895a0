#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_codes.h"

namespace quandor::cli {

void AddDetect(CLI::App& app, CommandList& commands) {
    CLI::App* command = app.add_subcommand("detect", "Find and open the adapter, and name it");
    // Opening is all there is to it; the session has done it when this runs.
    commands.push_back({command, [](Session& session) {
                            std::printf("adapter: %s\n", session.Link().AdapterName().c_str());
                            return int{kExitOk};
                        }});
}

}  // namespace quandor::cli
