#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/settings_support.h"
#include "common/utf8_path.h"
#include "ops/outcome_words.h"

namespace quandor::cli {

namespace {

struct SettingsShowOptions {
    std::string file;
    bool json = false;
};

int RunSettingsShow(const SettingsShowOptions& options) {
    const ReadFileResult read = ReadParameterFile(PathFromUtf8(options.file));
    ServoTable table;
    if (!read.Ok()) return ReportFileProblem(read, PathFromUtf8(options.file), table, nullptr);
    // The pulse scheme and the gain labelling follow the file's own version.
    DecodeSettings(read.bytes, table, kSettingsBlock);
    PrintSettings(table, options.json);
    // Any file of 50 bytes or more reads as settings: one that no servo
    // could have held is shown for what it is, and is no success.
    const std::vector<std::string> reasons = ImplausibleFields(read.bytes);
    if (reasons.empty()) return kExitOk;
    std::fprintf(stderr, "warning: %s\n", ExplainImplausible(options.file, reasons).Line().c_str());
    return kExitBadFile;
}

}  // namespace

void AddSettingsShow(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "show", "Print the settings a parameter file holds; no adapter is needed");
    auto options = std::make_shared<SettingsShowOptions>();
    command->add_option("FILE", options->file, "parameter file (.dat)")->required();
    command->add_flag("--json", options->json, "print one JSON object keyed by the field names");
    commands.push_back({command, [options](Session&) { return RunSettingsShow(*options); },
                        /*needsAdapter=*/false});
}

}  // namespace quandor::cli
