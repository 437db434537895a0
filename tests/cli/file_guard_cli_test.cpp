// What quandorctl does with the files a user names carelessly: an output
// that is one of the command's inputs, a file its owner made read-only, a
// name that is empty or that the system only resolves itself, and inputs
// that never end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_process.h"
#include "support/endless_inputs.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using quandor::testing::Has;
using quandor::testing::ProcessResult;
using quandor::testing::RunProcess;

// Gives each test a scratch folder with a small firmware image in it and runs quandorctl as a
// separate process. RunProcess does not change the working directory, so a file argument has to go
// through Path to land in the folder.
class FileGuard : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = quandor::testing::MakeScratchFolder(
            "quandorctl_guard_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // 128 bytes of image: two blocks.
        Put("fw.bin", std::string(128, '\x5A'));
    }
    // The write bit is added to the permissions a file has, not put in their place, so a folder
    // stays searchable while the iterator walks it. Symbolic links are passed over because
    // fs::permissions would follow them and act on their target.
    void TearDown() override {
        // Windows removes no read-only file, a folder's clean-up included.
        for (const auto& e : fs::recursive_directory_iterator(scratch_))
            if (!e.is_symlink())
                fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
        fs::remove_all(scratch_);
    }

    ProcessResult Run(const std::vector<std::string>& args) {
        return RunProcess(QUANDORCTL_PATH, args, scratch_);
    }
    std::string Path(const std::string& name) const { return (scratch_ / name).string(); }
    // A file that is missing or cannot be opened gives an empty string, not an error, so a test
    // that compares two results must know that the first one was not empty.
    std::string Contents(const std::string& name) const {
        std::ifstream in(scratch_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces what the file held. The stream is a temporary that closes at the end of the
    // statement, so the bytes are on file before the next command starts.
    void Put(const std::string& name, const std::string& text) const {
        std::ofstream(scratch_ / name, std::ios::binary) << text;
    }
    // Replaces the whole permission set, which drops the write bit of owner, group and others
    // alike. Call it after Put, which could not open the file for writing any more.
    void MakeReadOnly(const std::string& name) const {
        fs::permissions(scratch_ / name,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }

    fs::path scratch_;
};

// Each output names an input of the same command under some name; the
// command refuses before anything is read, sent or written.
TEST_F(FileGuard, AnOutputNeverReplacesAnInputOfTheSameCommand) {
    // The folder has to exist for "sub/../fw.bin" to resolve on POSIX, where each component of a
    // path is looked up.
    fs::create_directory(scratch_ / "sub");
    // The ping is run for its side effect: the simulator leaves its state file behind, which the
    // later cases then name as an output.
    ASSERT_EQ(Run({"--simulate=state=" + Path("servo.json"), "ping"}).exitCode, 0);
    const std::string state = Contents("servo.json");
    ASSERT_FALSE(state.empty());
    Put("row.dat", std::string(50, '\x14'));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
        bool needsLinks = false;
    };
    const std::string sim = "--simulate=state=" + Path("servo.json");
    const std::vector<Case> cases = {
        {"BlocksOverTheFirmware",
         {"firmware", "blocks", Path("fw.bin"), "--out", Path("fw.bin")},
         "is the firmware file itself"},
        {"ThroughDotDot",
         {"firmware", "blocks", Path("fw.bin"), "--out", Path("sub/../fw.bin")},
         "is the firmware file itself"},
        {"ThroughALink",
         {"firmware", "blocks", Path("fw.bin"), "--out", Path("link.bin")},
         "is the firmware file itself",
         true},
        {"SettingsOverTheState",
         {sim, "settings", "read", "--out", Path("servo.json")},
         "is the simulator's state file itself"},
        {"BackupOverTheState",
         {sim, "firmware", "flash", Path("fw.bin"), "--keep-settings", "--backup",
          Path("servo.json"), "--force"},
         "is the simulator's state file itself"},
        {"LogOverTheState",
         {sim, "settings", "write", Path("row.dat"), "--each", "--log", Path("servo.json")},
         "is the simulator's state file itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop so that a failure skips this case alone. The link's target is
        // relative and resolves in the link's own folder, beside fw.bin.
        if (c.needsLinks) {
            std::error_code ec;
            fs::create_symlink("fw.bin", scratch_ / "link.bin", ec);
            if (ec) continue;  // links need privileges on Windows
        }
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Has(r.err, c.says));
        EXPECT_TRUE(Has(r.err, "name another file. Nothing was done."));
        // Both files are compared after every case, whichever one it names, so damage is reported
        // under the case that did it.
        EXPECT_EQ(Contents("fw.bin"), std::string(128, '\x5A'));
        EXPECT_EQ(Contents("servo.json"), state);
    }
}

TEST_F(FileGuard, AReadOnlyFileIsRefusedSayingSoUnlessForced) {
    Put("master.dat", "the master's settings");
    MakeReadOnly("master.dat");
    Put("blocks.bin", "older blocks");
    MakeReadOnly("blocks.bin");
    // The state file must be written once while it is still writable; only then can it be made
    // read-only and compared.
    ASSERT_EQ(Run({"--simulate=state=" + Path("servo.json"), "ping"}).exitCode, 0);
    const std::string state = Contents("servo.json");
    MakeReadOnly("servo.json");

    const struct {
        std::vector<std::string> args;
        const char* file;
        const char* says;
    } refused[] = {
        {{"--simulate", "settings", "read", "--out", Path("master.dat")},
         "master.dat",
         "it is read-only"},
        {{"firmware", "blocks", Path("fw.bin"), "--out", Path("blocks.bin")},
         "blocks.bin",
         "it is read-only"},
        {{"--simulate=state=" + Path("servo.json"), "ping"}, "servo.json", "is read-only"},
    };
    for (const auto& c : refused) {
        // Taken afresh for each row, as the three rows guard three different files. Exit status 3
        // marks a file that cannot be used, where naming an input as the output gives 1.
        const std::string before = Contents(c.file);
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 3) << c.file << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.says)) << c.file;
        EXPECT_EQ(Contents(c.file), before) << c.file;
    }

    // --force is the way out where a command has it; the backup stays read-only.
    const ProcessResult forced =
        Run({"--simulate", "firmware", "flash", Path("fw.bin"), "--keep-settings", "--backup",
             Path("master.dat"), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // The file held 21 characters of text before, so a size of 50, that of a servo's whole table,
    // shows that the backup really replaced it.
    EXPECT_EQ(Contents("master.dat").size(), 50u);
    EXPECT_EQ(fs::status(scratch_ / "master.dat").permissions() & fs::perms::owner_write,
              fs::perms::none);
}

TEST_F(FileGuard, AnEmptyFileNameIsAUsageError) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--simulate", "settings", "read", "--out", ""},
             {"firmware", "blocks", Path("fw.bin"), "--out", ""},
             {"--simulate", "firmware", "flash", Path("fw.bin"), "--keep-settings", "--backup", ""},
         }) {
        const ProcessResult r = Run(args);
        // The empty name is the last argument in each row, so the one before it, --out or
        // --backup, tells the rows apart in a failure.
        EXPECT_EQ(r.exitCode, 1) << args[args.size() - 2];
        EXPECT_TRUE(Has(r.err, "needs a file name"));
    }
}

#ifndef _WIN32

// The image's two blocks take 140 bytes in the output, 70 each. The comparison stops there because
// the command's own message follows them down the same pipe.
TEST_F(FileGuard, DevStdoutIntoAPipeIsWrittenInto) {
    ASSERT_EQ(Run({"firmware", "blocks", Path("fw.bin"), "--out", Path("blocks.bin")}).exitCode, 0);
    // RunProcess sends standard output to a regular file, so a shell pipeline is needed to make
    // /dev/stdout a pipe. The exit status is that of cat, the last program in it; the comparison
    // of the two files is what checks the blocks.
    const ProcessResult r = RunProcess(
        "/bin/sh",
        {"-c", std::string("'") + QUANDORCTL_PATH + "' firmware blocks '" + Path("fw.bin") +
                   "' --out /dev/stdout | cat > '" + Path("piped.bin") + "'"},
        scratch_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The blocks, then the line that says where they went.
    EXPECT_EQ(Contents("piped.bin").substr(0, 140), Contents("blocks.bin"));
}

// Each would have held the command for good; `timeout` ends it if it hangs.
TEST_F(FileGuard, InputsThatNeverEndAreRefusedAtOnce) {
    for (const quandor::testing::EndlessInput& input : quandor::testing::EndlessInputs()) {
        const struct {
            const char* file;
            std::vector<std::string> args;
        } commands[] = {
            {"fw.hex", {"firmware", "info"}},
            {"fw.hex", {"--simulate", "firmware", "flash"}},
            {"p.dat", {"settings", "show"}},
            {"p.dat", {"--simulate", "settings", "write"}},
            {"p.dat", {"--simulate", "settings", "diff"}},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(input.name) + ": " + c.args.back());
            // Made anew for each command and removed at the end of the round, so that the next one
            // can be made under the same name. The path goes last, after the command's own words.
            const std::string path = input.make(scratch_, c.file).string();
            std::vector<std::string> args = {"120", QUANDORCTL_PATH};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(path);
            const ProcessResult r = RunProcess("timeout", args, scratch_);
            // timeout passes on the command's own status and gives 124 when it had to end it, so 3
            // shows that the command refused by itself.
            EXPECT_EQ(r.exitCode, 3) << r.err;
            EXPECT_TRUE(Has(r.err, input.says));
            fs::remove(path);
        }
    }
}

TEST_F(FileGuard, ALogThatIsAPipeNoProgramReadsIsRefusedAtOnce) {
    const std::string pipe = Path("log.csv");
    // Opening a FIFO for writing normally blocks until some program opens it for reading, and here
    // none ever does. That is why the command below runs under timeout too.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Put("row.dat", "");
    // Fills row.dat with a servo's real table, so that the write has a usable input and the log is
    // the one thing left to refuse.
    ASSERT_EQ(Run({"--simulate", "settings", "read", "--out", Path("row.dat")}).exitCode, 0);
    const ProcessResult r = RunProcess("timeout",
                                       {"120", QUANDORCTL_PATH, "--simulate", "settings", "write",
                                        Path("row.dat"), "--each", "--log", pipe},
                                       scratch_);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(Has(r.err, "a pipe that no program reads"));
}

#endif

}  // namespace
