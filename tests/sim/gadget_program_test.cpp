// The quandor-gadget program itself, run as a process: the names it refuses
// before it touches configfs, the paths it refuses to serve, and the signals
// that stop it while its node never lets it wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/patience.h"
#include "support/scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// quandor-gadget started with args, its output in files of the scratch
// folder. What it is waited for, it is waited for up to the patience; one
// still running at the end is killed.
class Gadget {
public:
    Gadget(const std::vector<std::string>& args, const fs::path& scratch)
        : out_(scratch / "out.txt"), err_(scratch / "err.txt") {
        std::vector<std::string> words = {QUANDOR_GADGET_PATH};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The signals it is sent arrive as they would from a shell.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    ~Gadget() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    void Signal(int signal) { kill(pid_, signal); }

    // Whether text came on its standard output before it ended.
    bool WaitForOut(const std::string& text) {
        const auto until = Clock::now() + std::chrono::milliseconds(quandor::testing::kPatienceMs);
        while (Clock::now() < until) {
            if (Out().find(text) != std::string::npos) return true;
            if (Ended()) return Out().find(text) != std::string::npos;
            // Only the pace of looking again; the deadline above is the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Its exit status, 128 + the signal that ended it, or -1 when it was
    // still running at the end of the patience (and is killed).
    int WaitForExit() {
        const auto until = Clock::now() + std::chrono::milliseconds(quandor::testing::kPatienceMs);
        // Looked at every 10 ms, until the deadline above: the pace, not the wait.
        while (!Ended() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Ended()) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    std::string Out() const { return Read(out_); }
    std::string Err() const { return Read(err_); }

private:
    bool Ended() {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ <= 0;
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
};

class GadgetProgram : public ::testing::Test {
protected:
    void SetUp() override { scratch_ = quandor::testing::MakeScratchFolder("gadget_program"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    fs::path scratch_;
};

// A usage error, told before configfs is looked at: none of these may reach
// a folder other than one gadget's, and an over-long one once ended the
// program with an uncaught exception.
TEST_F(GadgetProgram, RefusesANameThatIsNotOneGadgetsFolder) {
    const struct {
        const char* option;
        std::string name;
        const char* message;
    } cases[] = {
        {"--remove", ".", "'.' is no gadget name"},
        {"--remove", "..", "'..' is no gadget name"},
        {"--create", "..", "'..' is no gadget name"},
        {"--remove", "", "the gadget name is empty"},
        {"--create", "a/b", "holds a '/'"},
        {"--remove", "../usb_gadget", "holds a '/'"},
        {"--remove", std::string(300, 'q'), "300 bytes long"},
        {"--create", std::string(300, 'q'), "300 bytes long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.name.substr(0, 20));
        Gadget gadget({c.option, c.name}, scratch_);
        ASSERT_TRUE(gadget.Started());
        EXPECT_EQ(gadget.WaitForExit(), 1) << gadget.Err();
        EXPECT_NE(gadget.Err().find(c.message), std::string::npos) << gadget.Err();
    }
}

// A file or a folder is always ready to read: served, the loop would spin at
// real-time priority. A FIFO would never end.
TEST_F(GadgetProgram, RefusesToServeWhatIsNotACharacterDevice) {
    std::ofstream(scratch_ / "file") << "not a node";
    fs::create_directory(scratch_ / "folder");
    ASSERT_EQ(mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"file", "is a regular file, not a character device"},
        {"folder", "is a folder, not a character device"},
        {"fifo", "is a FIFO (named pipe), not a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gadget gadget({(scratch_ / c.name).string()}, scratch_);
        ASSERT_TRUE(gadget.Started());
        EXPECT_EQ(gadget.WaitForExit(), 2) << gadget.Err();
        EXPECT_NE(gadget.Err().find(c.message), std::string::npos) << gadget.Err();
        EXPECT_EQ(gadget.Out(), "") << "it began to serve";
    }
}

// /dev/null is always ready, as a node is under a host that sends report
// after report: the loop never has to wait, which is where it used to take
// the signals in.
TEST_F(GadgetProgram, StopsOnASignalWhileItsNodeIsNeverIdle) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Gadget gadget({"/dev/null"}, scratch_);
        ASSERT_TRUE(gadget.Started());
        ASSERT_TRUE(gadget.WaitForOut("serving")) << gadget.Err();
        gadget.Signal(signal);
        EXPECT_EQ(gadget.WaitForExit(), 0) << gadget.Err();
        EXPECT_NE(gadget.Out().find("stopped:"), std::string::npos) << gadget.Out();
    }
}

}  // namespace
