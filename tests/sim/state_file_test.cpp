/*
 * Exercises how a simulated adapter reads, refuses, locks and saves its state file. Most tests put
 * something at the fixture's path, construct an adapter from Opts(), read the outcome from
 * StateError() and then compare what stands at the path with what was there before. Adapters often
 * live in an inner block because the end of a run can save and gives up the lock, so a look at the
 * file after the block covers that last step too. The parsing tests leave the disk out and pass
 * text between ParseStateText and StateText on a bare servo.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/file_lock.h"
#include "sim/sim_state.h"
#include "sim/simulated_adapter.h"
#include "support/scratch_folder.h"
#include "support/sim_link.h"
#include "table/servo_table.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace quandor {
namespace {

namespace fs = std::filesystem;
using testing::Options;
using testing::SimLink;

// A state file and its lock file in a folder of the test's own.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A case of a table is named "Test/Case": one folder all the same.
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = quandor::testing::MakeScratchFolder("quandor-state-" + name);
        // Nothing is created at the path here, so a test that puts nothing there starts without a
        // state file.
        path = dir / "servo.json";
    }
    // Adapters local to a test body are gone by now, so a save at their end still finds the
    // folder. remove_all deletes a symbolic link itself and not its target, which matters for the
    // link to /dev/null.
    void TearDown() override { fs::remove_all(dir); }

    // The wait limits how long an adapter tries for a lock that another one holds. Tests that
    // expect the lock to be refused ask for a few milliseconds or none, as they would otherwise
    // sit out the 30 seconds.
    sim::SimOptions Opts(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        return Options([&](auto& o) {
            o.statePath = path.string();
            o.stateWait = wait;
        });
    }
    // Reads in binary mode so that comparisons are byte for byte. A missing file and an empty one
    // both give an empty string.
    std::string Content() const {
        std::stringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }
    // The registers of a servo as a state file writes them, with some changed.
    static std::string Registers(std::initializer_list<std::pair<int, int>> changes) {
        // Two digits per register: register n takes characters 2n and 2n + 1.
        std::string hex(2 * sim::SimServo::kRegisters, '0');
        // The value must lie in 0 to 255, since its upper part indexes the 16 digits directly; 77
        // is 0x4D and becomes "4D".
        auto put = [&](int at, int value) {
            static const char digits[] = "0123456789ABCDEF";
            hex[2 * at] = digits[value >> 4];
            hex[2 * at + 1] = digits[value & 0xF];
        };
        // These two go in before the changes, so that a caller can override them. 0x14 is 20, so a
        // "version" key of 20 and an "id" key of 1 agree with the default registers, while 32 and
        // 7 in the hostile cases do not.
        put(reg::FirmwareVersion, 0x14);
        put(reg::ServoId, 1);
        for (const auto& [at, value] : changes) put(at, value);
        return hex;
    }

    fs::path dir, path;
};

// In content, "R" stands for the default registers and "B80" for the same with the byte order flag
// at 0x80. The test fills them in, because Registers is a protected member of the fixture that
// this table cannot call.
struct HostileCase {
    const char* name;
    std::string content;
    // The single quotes belong to the search: without them, a message about 'firmwareIncomplete'
    // would also satisfy a case that expects 'firmware'.
    const char* key;  // the message names it
};

// Each of these would be taken as something else than it says, or be
// written back differently from how it was read.
const HostileCase kHostile[] = {
    {"IdAsLargeFloat", R"({"id": 1e10, "registers": "R"})", "'id'"},
    {"IdBeyondAByte", R"({"id": 4294967301, "registers": "R"})", "'id'"},
    {"IdWithAFraction", R"({"id": 3.7, "registers": "R"})", "'id'"},
    {"IdNegative", R"({"id": -1, "registers": "R"})", "'id'"},
    {"IdAsText", R"({"id": "1", "registers": "R"})", "'id'"},
    {"IdOtherThanTheRegisters", R"({"id": 7, "registers": "R"})", "'id'"},
    {"VersionOtherThanTheRegisters", R"({"version": 32, "registers": "R"})", "'version'"},
    {"LittleOrderWithTheFlagSet", R"({"order": "little", "registers": "B80"})", "'order'"},
    {"BigOrderWithTheFlagClear", R"({"order": "big", "registers": "R"})", "'order'"},
    {"OrderAsNumber", R"({"order": 1, "registers": "R"})", "'order'"},
    {"FirmwareNotHex", R"({"firmware": "0G", "registers": "R"})", "'firmware'"},
    {"FirmwareIncompleteAsNumber", R"({"firmwareIncomplete": 1, "registers": "R"})",
     "'firmwareIncomplete'"},
    {"FirmwareIncompleteAsText", R"({"firmwareIncomplete": "true", "registers": "R"})",
     "'firmwareIncomplete'"},
    {"RegistersMissing", R"({"id": 1})", "'registers'"},
    // No image is larger than 6144 bytes; saved again, it would grow every run.
    {"FirmwareLargerThanAnImage",
     R"({"firmware": ")" + std::string(2 * 6145, 'A') + R"(", "registers": "R"})", "'firmware'"},
};

// The cases share one path, each overwriting the file of the one before, and a failed check names
// its case and lets the loop go on. Two of the numbers sit just past a limit: 4294967301 is 2^32 +
// 5 and would turn into 5 if cut to 32 bits, and 2 * 6145 digits make one byte more than the
// largest image.
TEST_F(StateFileTest, HostileFilesAreRefusedNamingTheKeyAndLeftAlone) {
    for (const HostileCase& c : kHostile) {
        std::string content = c.content;
        // The lengths 5 and 3 include the double quotes, which are put back around the digits. Hex
        // digits hold no quotes, so the second search cannot hit what the first one inserted. A
        // case without registers passes through both unchanged.
        if (const auto at = content.find("\"B80\""); at != std::string::npos)
            content.replace(at, 5, '"' + Registers({{reg::ByteOrderFlag, 0x80}}) + '"');
        if (const auto at = content.find("\"R\""); at != std::string::npos)
            content.replace(at, 3, '"' + Registers({}) + '"');
        { std::ofstream(path, std::ios::binary) << content; }
        {
            sim::SimulatedAdapter adapter(Opts());
            const std::string error = adapter.StateError();
            EXPECT_NE(error.find(path.string()), std::string::npos) << c.name << ": " << error;
            EXPECT_NE(error.find(c.key), std::string::npos) << c.name << ": " << error;
        }
        // Checked after the adapter is gone, so that a save at its end would show as well.
        EXPECT_EQ(Content(), content) << c.name << ": must not be overwritten";
    }
}

TEST_F(StateFileTest, AFileLargerThanAnyStateIsRefusedUnread) {
    { std::ofstream(path, std::ios::binary) << "{}"; }
    // 3 * 2^30 is 3221225472, the number the message must give. The ull suffix is needed because
    // that value does not fit a 32-bit int.
    fs::resize_file(path, 3ull << 30);  // sparse: costs nothing on the disk
    {
        sim::SimulatedAdapter adapter(Opts());
        EXPECT_NE(adapter.StateError().find("it holds 3221225472 bytes"), std::string::npos)
            << adapter.StateError();
    }
    EXPECT_EQ(fs::file_size(path), 3ull << 30) << "left as it was";
}

TEST_F(StateFileTest, AReadOnlyFileIsRefusedBeforeTheRunChangesAnything) {
    // The SimLink is a temporary that ends with this statement, so the lock is free again before
    // the next adapter asks for it.
    ASSERT_TRUE(SimLink(Opts()).sim->SaveState());
    const std::string saved = Content();
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    std::string error;
    {
        sim::SimulatedAdapter adapter(Opts());
        error = adapter.StateError();
    }
    // Write permission comes back before the folder is removed, since Windows does not delete a
    // read-only file.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_NE(error.find("is read-only"), std::string::npos) << error;
    EXPECT_EQ(Content(), saved);
}

TEST_F(StateFileTest, ALinkAndItsFileShareOneLock) {
#ifndef _WIN32
    ASSERT_TRUE(SimLink(Opts()).sim->SaveState());
    // The relative target is resolved from the link's own folder, so it leads to the file just
    // saved.
    fs::create_symlink(path.filename(), dir / "link.json");
    // Holds the lock until the test ends. Both adapters live in one process, so the lock has to
    // keep them apart there too, not just between processes.
    SimLink first(Opts());
    sim::SimulatedAdapter second(Options([&](auto& o) {
        o.statePath = (dir / "link.json").string();
        o.stateWait = std::chrono::milliseconds(0);
    }));
    EXPECT_NE(second.StateError().find("in use by another run"), std::string::npos)
        << second.StateError();
#else
    GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
}

TEST_F(StateFileTest, RefusedTextLeavesTheServoAsItWas) {
    sim::SimClock clock;
    sim::SimServo servo(sim::SimOptions{}, clock);
    servo.SetReg(reg::Ra, 77);
    const std::string before = sim::StateText(servo);
    // The registers are valid in themselves, and only the ID of 9 against their 1 is wrong. If
    // they were applied before that check, Ra would change from 77 to 5 and the comparison below
    // would show it.
    const std::string text = R"({"id": 9, "registers": ")" + Registers({{reg::Ra, 5}}) + R"("})";
    EXPECT_NE(sim::ParseStateText(text, servo), "");
    EXPECT_EQ(sim::StateText(servo), before);
}

TEST_F(StateFileTest, WhatIsLoadedIsWhatTheNextSaveWrites) {
    // Any nonzero flag means high byte first; it is kept as it is.
    const std::string registers = Registers({{reg::ByteOrderFlag, 0x80}, {reg::Ra, 77}});
    // The keys have to agree with the registers or the text is refused: version 20 is the 0x14
    // there, and "big" goes with the nonzero flag.
    const std::string text = R"({"id": 1, "version": 20, "order": "big", "registers": ")" +
                             registers + R"(", "firmware": "0102"})";
    sim::SimClock clock;
    sim::SimServo servo(sim::SimOptions{}, clock);
    ASSERT_EQ(sim::ParseStateText(text, servo), "");
    const std::string saved = sim::StateText(servo);
    // Compared as text, so the digits must also be written in upper case: Ra of 77 is "4D".
    EXPECT_EQ(nlohmann::json::parse(saved).at("registers"), registers);
    sim::SimServo again(sim::SimOptions{}, clock);
    ASSERT_EQ(sim::ParseStateText(saved, again), "");
    EXPECT_EQ(sim::StateText(again), saved);
}

// A servo left in its bootloader by a transfer given up after block 1 is so
// again in the next run; a file from before the key was kept holds a servo
// that runs its firmware.
TEST_F(StateFileTest, AnIncompleteFirmwareIsKeptAndAFileWithoutTheKeyRunsItsFirmware) {
    const struct {
        // Carries its own trailing comma, as it is spliced in directly before "registers".
        const char* key;  // as the file has it, or "" for none
        bool complete;
    } cases[] = {{"", true},
                 {R"("firmwareIncomplete": false, )", true},
                 {R"("firmwareIncomplete": true, )", false}};
    for (const auto& c : cases) {
        const std::string text =
            std::string("{") + c.key + R"("registers": ")" + Registers({}) + R"("})";
        sim::SimClock clock;
        sim::SimServo servo(sim::SimOptions{}, clock);
        ASSERT_EQ(sim::ParseStateText(text, servo), "") << c.key;
        EXPECT_EQ(servo.FirmwareComplete(), c.complete) << c.key;
        const std::string saved = sim::StateText(servo);
        // The key holds the opposite of FirmwareComplete() and is expected in the saved text even
        // when the text loaded had none; at() throws if it is absent.
        EXPECT_EQ(nlohmann::json::parse(saved).at("firmwareIncomplete"), !c.complete) << c.key;
        sim::SimServo again(sim::SimOptions{}, clock);
        ASSERT_EQ(sim::ParseStateText(saved, again), "");
        EXPECT_EQ(again.FirmwareComplete(), c.complete) << c.key;
    }
}

// A run saves before it reports and again as it ends: the second save of the
// same state would only cost the disk another rename and its flushes.
TEST_F(StateFileTest, EachStateIsSavedOnce) {
    const std::string marker = "the file as the first save left it\n";
    {
        sim::SimulatedAdapter adapter(Opts());
        ASSERT_TRUE(adapter.SaveState());
        // Replaces the file behind the adapter's back. Any further save would overwrite the
        // marker, so its survival proves that nothing was written, although SaveState() still
        // reports success.
        std::ofstream(path, std::ios::binary) << marker;
        ASSERT_TRUE(adapter.SaveState());
        EXPECT_EQ(Content(), marker) << "saved again with nothing changed";
    }
    EXPECT_EQ(Content(), marker) << "the end of the run saved it again";

    // The marker is not a valid state, so it has to go before another adapter loads from this
    // path.
    fs::remove(path);
    sim::SimulatedAdapter adapter(Opts());
    ASSERT_TRUE(adapter.SaveState());
    adapter.WithServo([](sim::SimServo& servo) { servo.SetReg(reg::Ra, 99); });
    ASSERT_TRUE(adapter.SaveState());
    const std::string registers = nlohmann::json::parse(Content()).at("registers");
    // 99 is 0x63, found at the two characters of register Ra.
    EXPECT_EQ(registers.substr(2 * reg::Ra, 2), "63") << "a changed state is saved";
}

TEST_F(StateFileTest, ASecondRunWaitsForTheFirstAndGivesUpAfterItsWait) {
    // Held by pointer so that the test can end the first run at a chosen moment.
    auto first = std::make_unique<SimLink>(Opts());
    const std::uint8_t ra = 77;
    ASSERT_TRUE(first->link->Write(1, reg::Ra, std::span(&ra, 1)).Ok());

    int waits = 0;
    sim::SimOptions second = Opts(std::chrono::milliseconds(50));
    // The counter is captured by reference and must outlive the adapter that calls this.
    second.onStateWait = [&waits] { ++waits; };
    {
        sim::SimulatedAdapter adapter(second);
        EXPECT_NE(adapter.StateError().find("in use by another run"), std::string::npos)
            << adapter.StateError();
        EXPECT_EQ(waits, 1) << "told once that it waits";
    }
    EXPECT_FALSE(fs::exists(path)) << "the refused run saved nothing";

    first.reset();  // saves and lets go
    // A wait of 50 milliseconds is enough only because the first run has already given up the
    // lock.
    SimLink third(Opts(std::chrono::milliseconds(50)));
    ASSERT_EQ(third.sim->StateError(), "");
    EXPECT_EQ(third.sim->ServoSnapshot().Reg(reg::Ra), 77) << "it loads what the first run saved";
}

TEST_F(StateFileTest, ALockFileThatCannotBeMadeIsReported) {
    FileLock lock;
    std::string why;
    // The folder "missing" is never created, so the lock file cannot be either. This must come out
    // as Failed, apart from a lock that someone else holds, and the adapter below words the two
    // differently as well.
    EXPECT_EQ(
        lock.Acquire(dir / "missing" / "servo.json.lock", std::chrono::milliseconds(0), {}, &why),
        LockResult::Failed);
    EXPECT_NE(why.find("missing"), std::string::npos) << why;
    EXPECT_FALSE(lock.Held());

    sim::SimulatedAdapter adapter(
        Options([&](auto& o) { o.statePath = (dir / "missing" / "servo.json").string(); }));
    EXPECT_NE(adapter.StateError().find("cannot lock"), std::string::npos) << adapter.StateError();
}

// What may stand at a state path instead of a file. Each is refused naming
// what it is, at once (a FIFO with no writer must not block), and is left
// where it was.
struct NotAFileCase {
    const char* name;
    const char* says;
    // Makes the thing at path; "" when it cannot be made here, else why not.
    std::function<std::string(const fs::path& path)> make;
};

// GoogleTest finds this by the argument's namespace and uses it to show the parameter; without it
// the struct would be printed as raw bytes.
void PrintTo(const NotAFileCase& c, std::ostream* os) {
    *os << c.name;
}

#ifndef _WIN32
const NotAFileCase kNotAFile[] = {
    {"Folder", "it is a folder, not a regular file",
     [](const fs::path& path) {
         fs::create_directory(path);
         return std::string();
     }},
    {"Fifo", "it is a FIFO (named pipe), not a regular file",
     [](const fs::path& path) {
         return ::mkfifo(path.c_str(), 0600) == 0 ? std::string() : std::strerror(errno);
     }},
    {"LinkToADevice", "it is a character device, not a regular file",
     [](const fs::path& path) {
         fs::create_symlink("/dev/null", path);
         return std::string();
     }},
    {"Socket", "it is a socket, not a regular file",
     [](const fs::path& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a short fixed array, and the path must be smaller than it to leave room for
         // the terminating null that strcpy writes. A longer path skips the case instead of
         // failing it.
         if (path.native().size() >= sizeof address.sun_path) return std::string("path too long");
         std::strcpy(address.sun_path, path.c_str());
         const bool bound =
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);  // the socket's name stays in the folder
         return bound ? std::string() : std::string(std::strerror(errno));
     }},
};
#else
const NotAFileCase kNotAFile[] = {
    {"Folder", "it is a folder, not a regular file",
     [](const fs::path& path) {
         fs::create_directory(path);
         return std::string();
     }},
};
#endif

class StateNotAFile : public StateFileTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(StateNotAFile, IsRefusedNamingWhatItIsAndLeftThere) {
    const NotAFileCase& c = GetParam();
    if (const std::string why = c.make(path); !why.empty())
        GTEST_SKIP() << "cannot make " << c.name << " here: " << why;
    // symlink_status looks at the link and not at its target, so the link to /dev/null must still
    // be a link afterwards and not have been replaced by a regular file.
    const fs::file_type before = fs::symlink_status(path).type();
    // Run apart, so that a run that blocks fails the test rather than hangs it.
    auto made = std::async(std::launch::async, [this] {
        sim::SimulatedAdapter adapter(Opts());
        return adapter.StateError();
    });
    // Twice the 30 seconds that Opts() allows for the lock, so a run that merely waits for a lock
    // is not taken for a blocked one.
    if (made.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // The failure does not end the test, and leaving early would not help: the future of
        // std::async waits for its thread when destroyed. The reader has to be released first, and
        // O_NONBLOCK keeps this side from blocking if no reader is there.
        ADD_FAILURE() << "the run blocked on " << c.name;
#ifndef _WIN32
        // A writer that comes and goes lets the blocked reader go on.
        ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
#endif
    }
    const std::string error = made.get();
    EXPECT_NE(error.find("cannot read the simulator state file " + path.string() + ": " + c.says),
              std::string::npos)
        << error;
    EXPECT_EQ(fs::symlink_status(path).type(), before) << "left as it was";
    // The suffix is appended to a copy, so the fixture's path stays as it is.
    EXPECT_FALSE(fs::exists(fs::path(path) += ".lock")) << "no lock file made for it";
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, StateNotAFile, ::testing::ValuesIn(kNotAFile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateFileTest, AnUnreadableFileGivesTheSystemsReason) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits beyond read-only";
#else
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file, whatever its permission bits";
    { std::ofstream(path) << "{}"; }
    fs::permissions(path, fs::perms::none);
    std::string error;
    {
        sim::SimulatedAdapter adapter(Opts());
        error = adapter.StateError();
    }
    // Restored before Content() below, which could not open the file otherwise and would return an
    // empty string.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(error.find(path.string() + ": " + std::strerror(EACCES)), std::string::npos) << error;
    EXPECT_EQ(Content(), "{}") << "left as it was";
#endif
}

}  // namespace
}  // namespace quandor
