/*
 * Offers three subcommands that share one way of working: the parser fills a FirmwareOptions, a
 * preparation callback loads and checks the files, and a run callback uses what was loaded. Two of
 * them, info and blocks, need no adapter. The third, flash, hands its request and a set of hooks
 * to RunFlashSequence, then turns the report into messages and an exit code. Because preparation
 * comes first, a bad file is found before the servo is touched.
 */
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/adapter_watch.h"
#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/keep_settings.h"
#include "cli/next_steps.h"
#include "cli/settings_support.h"
#include "cli/terminal.h"
#include "common/atomic_save.h"
#include "common/counted.h"
#include "common/utf8_path.h"
#include "firmware/firmware_loader.h"
#include "firmware/flash_sequence.h"
#include "firmware/upgrade.h"
#include "firmware/upgrade_block.h"
#include "ops/restore_output.h"

namespace quandor::cli {

namespace {

// Each subcommand has its own instance, held by a shared pointer in its callbacks. The parser
// writes the strings and flags, preparation fills image and restoreBackup, and the run callbacks
// only read.
struct FirmwareOptions {
    std::string file;
    std::string out;
    bool keepSettings = false;
    std::string backup;
    bool force = false;   // --force: --backup may replace a file
    std::string restore;  // --restore: settings written back after the upgrade
    FirmwareImage image;  // loaded before any adapter is opened
    // Empty unless --restore was given, and then RunFlash asks for no restore.
    std::optional<SettingsBackup> restoreBackup;  // read from --restore beforehand
};

// Loads the file as the test page's OPEN does; its message, with where and
// why, on failure.
int Load(FirmwareOptions& options) {
    const LoadResult r = LoadFirmware(PathFromUtf8(options.file));
    if (r.Ok()) {
        options.image = r.image;
        return kExitOk;
    }
    // With a detail the text in brackets reads "FILE: detail"; without one it is the file name
    // alone.
    const std::string why = r.detail.empty() ? options.file : options.file + ": " + r.detail;
    std::fprintf(stderr, "%s (%s)\n", MessageFor(r.error), why.c_str());
    return kExitBadFile;
}

int RunInfo(const FirmwareImage& image) {
    std::printf("type %s\nlength %u\nblocks %u\n", image.fileType == kFileTypeBin ? "bin" : "hex",
                image.length, image.blockCount);
    return kExitOk;
}

// Saved atomically: a failed write never leaves a partial file under the
// name asked for, nor destroys what was there.
int RunBlocks(const FirmwareOptions& options) {
    std::vector<std::uint8_t> bytes;
    // The count is widened before the multiplication. With blocks of 70 bytes, 3 blocks reserve
    // 210 bytes, and the loop then appends without reallocating.
    bytes.reserve(std::size_t{options.image.blockCount} * kUpgradeBlockSize);
    UpgradeBlock block;
    // Blocks are numbered from 1, so the last one is blockCount itself. The one buffer is reused,
    // which is why its bytes are copied out before the next round.
    for (int n = 1; n <= options.image.blockCount; ++n) {
        BuildUpgradeBlock(options.image, n, block);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    const SaveResult saved = SaveAtomically(PathFromUtf8(options.out), bytes);
    if (!saved.Ok()) {
        std::fprintf(stderr, "Could not write %s: %s\n", options.out.c_str(),
                     saved.Reason().c_str());
        return kExitBadFile;
    }
    std::printf("%s of %zu bytes written to %s\n",
                Counted(options.image.blockCount, "block").c_str(), kUpgradeBlockSize,
                options.out.c_str());
    return kExitOk;
}

// A bar that redraws its line on a terminal, or one line per block.
class ProgressPrinter {
public:
    // Standard error is tested because the progress goes there; redirecting standard output alone
    // keeps the bar.
    ProgressPrinter() : terminal_(IsTerminal(stderr)) {}

    // Needs count above 0 and block within 0..count: count is a divisor, and a larger block would
    // make the padding length negative.
    void Accepted(int block, int count) {
        if (!terminal_) {
            std::fprintf(stderr, "block %d/%d\n", block, count);
            return;
        }
        constexpr int kWidth = 40;
        // Whole-number division rounds down, so the bar is full only at the last block: block 7 of
        // 30 gives 7 * 40 / 30 = 9 marks, 31 spaces and 23%.
        const int filled = block * kWidth / count;
        // The carriage return draws over the previous bar. The line does not get shorter as block
        // grows, so nothing old is left at its end.
        std::fprintf(stderr, "\r[%s%s] %3d%% block %d/%d", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, ' ').c_str(), block * 100 / count, block, count);
        if (block == count) std::fputc('\n', stderr);
        std::fflush(stderr);
        // The last block has ended its own line above, so only a bar that stopped earlier needs
        // Finish.
        open_ = block != count;
    }
    // Ends a half-drawn bar so that a message starts on its own line.
    void Finish() {
        if (open_) std::fputc('\n', stderr);
        // Cleared so that a second call adds no empty line.
        open_ = false;
    }

private:
    bool terminal_;
    bool open_ = false;
};

// Runs the upgrade and reports it. The image, and the backup to restore if there is one, must
// already be in options, since nothing is read from those files here.
int RunFlash(Session& session, const FirmwareOptions& options) {
    CServoUsb& link = session.Link();
    // Set up before the sequence starts, because both the progress hook and the pause look for an
    // interrupt.
    CatchInterrupt();
    FlashRequest request;
    request.image = options.image;
    request.firmwareFile = options.file;
    request.keepSettings = options.keepSettings;
    // The same three values that preparation gave to CheckBackupTarget, so the target used is the
    // one that was checked.
    request.backupTarget = {options.file, options.backup, options.force};
    request.restore = options.restoreBackup;

    ProgressPrinter printer;
    FlashHooks hooks;
    // Called at other stages too: only an accepted block moves the bar, but an interrupt is
    // reported at each call. Returning false asks the sequence to stop.
    hooks.progress = [&](const UpgradeProgress& p) {
        if (p.stage == UpgradeProgress::Accepted) printer.Accepted(p.block, p.blockCount);
        return !Interrupted();
    };
    hooks.pause = PauseUnlessInterrupted;
    hooks.backupSaved = [](const std::string& path) {
        std::printf("settings saved in %s\n", path.c_str());
        // Flushed at once, so that the path is known even if the program ends during the upgrade
        // and standard output is a pipe or a file.
        std::fflush(stdout);
    };
    const FlashReport report = RunFlashSequence(link, request, hooks);
    // Must come before any message, or an upgrade that stopped half-way would have its text
    // appended to the bar.
    printer.Finish();

    const FlashWords words = ExplainFlash(report, request, CommandLineSteps(session.Options()));
    for (const std::string& line : words.done) {
        // What the restore wrote and read back, before it is called done.
        if (report.restored && report.restored->Ok() && &line == &words.done.back())
            static_cast<void>(ReportProgramResult(report.restored->program, report.backupPath,
                                                  EncodeSettings(report.restored->program.table)));
        std::printf("%s\n", line.c_str());
    }
    // Standard output is buffered when redirected, so it is flushed before each write to standard
    // error; otherwise the lines could change order where both go to one place.
    std::fflush(stdout);
    if (!words.failure.Ok()) std::fprintf(stderr, "%s\n", words.failure.Line().c_str());
    // Left out when the sequence ended at the backup stage.
    if (report.stage != FlashReport::Stage::Backup) session.PrintServoLine();
    std::fflush(stdout);
    // Printed last, below the servo line, so that what to do next is the final thing the user
    // reads.
    if (!words.failure.next.empty()) std::fprintf(stderr, "%s\n", words.failure.next.c_str());
    if (report.Ok()) return kExitOk;
    // At the backup stage, kept tells the two causes apart: if it failed the code is kExitDevice,
    // and if it is fine the trouble is with the file, so kExitBadFile. A failure at a later stage
    // is kExitDevice.
    return report.stage == FlashReport::Stage::Backup && !report.kept.Ok() ? kExitDevice
           : report.stage == FlashReport::Stage::Backup                    ? kExitBadFile
                                                                           : kExitDevice;
}

// Holds a pointer and not a copy: this is called before parsing, while the name is still empty.
// The shared pointer in the same command's callbacks keeps the string alive.
std::vector<FileArg> FirmwareInput(const FirmwareOptions& options) {
    return {{"FILE", &options.file, "the firmware file"}};
}

// The option is bound to options.file by reference, so options must live until parsing is over.
CLI::App* AddFileCommand(CLI::App& parent, const char* name, const std::string& description,
                         FirmwareOptions& options) {
    CLI::App* command = parent.add_subcommand(name, description);
    command->add_option("FILE", options.file, "firmware file: Intel HEX (.hex) or binary (.bin)")
        ->required();
    return command;
}

}  // namespace

void AddFirmware(CLI::App& app, CommandList& commands) {
    CLI::App* firmware =
        app.add_subcommand("firmware", "Load firmware files and write them to the servo");
    // Exactly one subcommand is needed; "firmware" alone is a usage error.
    firmware->require_subcommand(1);

    auto info = std::make_shared<FirmwareOptions>();
    CLI::App* infoCommand =
        AddFileCommand(*firmware, "info",
                       "Load a firmware file and print its type, length and block count", *info);
    // The false means that no adapter is opened for this command, and Load runs ahead of the run
    // callback, which relies on the image.
    commands.push_back({infoCommand, [info](Session&) { return RunInfo(info->image); }, false,
                        [info] { return Load(*info); }, FirmwareInput(*info)});

    auto blocks = std::make_shared<FirmwareOptions>();
    CLI::App* blocksCommand = AddFileCommand(
        *firmware, "blocks",
        "Write the 70-byte blocks an upgrade would send, one after another, for inspection",
        *blocks);
    blocksCommand->add_option("--out", blocks->out, "file to write the blocks to")
        ->required()
        ->check(NeedsFileName());
    commands.push_back({blocksCommand,
                        [blocks](Session&) { return RunBlocks(*blocks); },
                        false,
                        [blocks] { return Load(*blocks); },
                        FirmwareInput(*blocks),
                        {{"--out", &blocks->out}}});

    auto flash = std::make_shared<FirmwareOptions>();
    CLI::App* flashCommand = AddFileCommand(
        *firmware, "flash",
        "Write a firmware file to the servo through its bootloader; Ctrl-C or SIGTERM cancels "
        "before the next block, and a block the bootloader asks for again " +
            std::to_string(kMaxAgainPerBlock) +
            " times ends it with an upgrade error. Afterwards the adapter is back in pulse mode "
            "with the output off",
        *flash);
    CLI::Option* keep = flashCommand->add_flag(
        "--keep-settings", flash->keepSettings,
        "save the servo's settings (addresses 0..49) as a parameter file before the upgrade and "
        "write them back after it; a new firmware family keeps them in the file and exits 2");
    flashCommand
        ->add_option("--backup", flash->backup,
                     "with --keep-settings: where to save them; default: next to FILE, named "
                     "with the servo's ID and the time")
        ->check(NeedsFileName())
        ->needs(keep);
    flashCommand
        ->add_flag("--force", flash->force,
                   "with --backup: replace a file of that name (never the firmware file)")
        ->needs(keep);
    // Excludes --keep-settings because each names a source for the settings written back, and
    // there can be only one.
    flashCommand
        ->add_option("--restore", flash->restore,
                     "after the upgrade, write back the settings of this parameter file (a "
                     "backup of --keep-settings) with the same rules as --keep-settings")
        ->check(NeedsFileName())
        ->excludes(keep);
    commands.push_back(
        {flashCommand,
         [flash](Session& session) { return RunFlash(session, *flash); },
         true,
         [flash] {
             // A backup path that cannot be used is reported before the firmware is even loaded.
             // Without --keep-settings there is nothing to check.
             if (flash->keepSettings) {
                 const int checked = CheckBackupTarget({flash->file, flash->backup, flash->force});
                 if (checked != kExitOk) return checked;
             }
             if (const int loaded = Load(*flash); loaded != kExitOk) return loaded;
             // Read now and not after the upgrade, so that a damaged backup is found while the
             // servo still has its old firmware.
             if (!flash->restore.empty()) {
                 const BackupLoad loaded = LoadSettingsBackup(flash->restore);
                 if (!loaded.backup) {
                     std::fprintf(stderr, "%s\n", loaded.problem.Text().c_str());
                     return static_cast<int>(kExitBadFile);
                 }
                 flash->restoreBackup = loaded.backup;
             }
             // The casts make each return an int, as checked and loaded are; a lambda without a
             // stated return type needs them all to agree.
             return static_cast<int>(kExitOk);
         },
         {{"FILE", &flash->file, "the firmware file"},
          {"--restore", &flash->restore, "the backup to restore"}},
         {{"--backup", &flash->backup}}});
}

}  // namespace quandor::cli
