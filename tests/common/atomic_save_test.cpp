/*
 * Runs SaveAtomically against real files in a scratch folder made for the running test and deleted
 * after it. A test builds a starting state, saves, then checks the returned error, the bytes that
 * landed and often a full listing of the folder, where a stray temporary file or a replaced link
 * would show. Links, targets that are not plain files, and failures are driven by tables: a row
 * holds a function that builds the state and returns the path to save to, together with the
 * outcome expected. Settings that belong to the whole process, such as the umask and the file size
 * limit, are put back before the results are checked.
 */
#include "common/atomic_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8_path.h"
#include "support/scratch_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#else
#include <share.h>

#include <cstdio>
#endif

namespace quandor {
namespace {

namespace fs = std::filesystem;

const std::string kNew = "new contents\n";
// 34 bytes against the 13 of kNew, so a save that wrote over the old file without shortening it
// would leave a tail of 21 old bytes and fail the comparison.
const std::string kOld = "old contents, longer than the new\n";

// The members are public because the functions in the case tables, which are not members, call
// Write through a reference to the fixture.
class AtomicSave : public ::testing::Test {
public:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterized test's name holds a slash, as in
        // "ReplacesTheFileAndKeepsTheLink/RelativeLink". Left in, it would name a folder inside
        // another one.
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = testing::MakeScratchFolder("quandor_save_" + name);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Makes the folders in between as well, so "keep/real.dat" works in an empty scratch folder.
    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the path is returned.
    fs::path Write(const fs::path& name, const std::string& text) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A file that cannot be opened reads as an empty string, so a missing file fails a comparison
    // with kNew or kOld instead of throwing.
    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Everything in the folder, links as links, so that a temporary file
    // left behind or a link replaced by a file shows.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            std::string name = e.path().lexically_relative(dir_).generic_string();
            if (e.is_symlink()) {
                const fs::path to = fs::read_symlink(e.path());
                // An absolute target contains the scratch folder's own path, which differs between
                // runs and machines. It is rewritten from that folder, so a link to one.dat there
                // is listed as "two.dat -> DIR/one.dat" and can be written down in a table.
                name += " -> " + (to.is_absolute()
                                      ? "DIR/" + to.lexically_relative(dir_).generic_string()
                                      : to.generic_string());
            }
            names.push_back(name);
        }
        // Directory iteration has no promised order, so expected lists are written in sorted order
        // and compared whole.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(AtomicSave, MakesANewFileAndReplacesAnOldOne) {
    const fs::path path = dir_ / "a.dat";
    ASSERT_TRUE(SaveAtomically(path, kOld).Ok());
    EXPECT_EQ(Contents(path), kOld);
    const SaveResult saved = SaveAtomically(path, kNew);
    ASSERT_TRUE(saved.Ok()) << saved.Reason();
    EXPECT_EQ(Contents(path), kNew);
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.dat"}) << "no temporary file left";
}

TEST_F(AtomicSave, NamesOutsideAsciiArePathsNotBytes) {
    const fs::path path = dir_ / fs::path(u8"été.dat");
    const SaveResult saved = SaveAtomically(path, kNew);
    ASSERT_TRUE(saved.Ok()) << saved.Reason();
    // This has to stop the test when the folder is empty, because the next step dereferences the
    // first directory entry without looking.
    ASSERT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    // Compared as UTF-8 bytes: this GoogleTest cannot print a u8string.
    const std::u8string name = fs::directory_iterator(dir_)->path().filename().u8string();
    EXPECT_EQ(std::string(name.begin(), name.end()), "\xC3\xA9t\xC3\xA9.dat");
    EXPECT_EQ(Contents(path), kNew);
}

// One arrangement of links. The listing is the whole folder after the save, so it must name the
// links with their targets as well as the file that received the bytes.
struct LinkCase {
    const char* name;
    // Makes the files and links; returns what the save is given.
    std::function<fs::path(AtomicSave&, const fs::path& dir)> setUp;
    const char* landsIn;  // where the bytes must end up, under the folder
    std::vector<std::string> listing;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of LinkCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicSaveThroughLinks : public AtomicSave, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(AtomicSaveThroughLinks, ReplacesTheFileAndKeepsTheLink) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
    const LinkCase& c = GetParam();
    const fs::path path = c.setUp(*this, dir_);
    const SaveResult saved = SaveAtomically(path, kNew);
    ASSERT_TRUE(saved.Ok()) << saved.Reason();
    EXPECT_EQ(Contents(dir_ / c.landsIn), kNew);
    EXPECT_EQ(Listing(), c.listing);
}

const LinkCase kLinkCases[] = {
    {"RelativeLink",
     [](AtomicSave& t, const fs::path& dir) {
         t.Write("real.dat", kOld);
         fs::create_symlink("real.dat", dir / "link.dat");
         return dir / "link.dat";
     },
     "real.dat",
     {"link.dat -> real.dat", "real.dat"}},
    {"RelativeLinkIntoAnotherFolder",
     [](AtomicSave& t, const fs::path& dir) {
         t.Write("keep/real.dat", kOld);
         fs::create_directory(dir / "work");
         // A relative target counts from the folder that holds the link: from work/,
         // "../keep/real.dat" is keep/real.dat. Resolved against the scratch folder or the current
         // folder it would point somewhere else, and the bytes would not land in keep.
         fs::create_symlink("../keep/real.dat", dir / "work/link.dat");
         return dir / "work/link.dat";
     },
     "keep/real.dat",
     {"keep", "keep/real.dat", "work", "work/link.dat -> ../keep/real.dat"}},
    {"ChainOfLinks",
     [](AtomicSave& t, const fs::path& dir) {
         t.Write("real.dat", kOld);
         fs::create_symlink("real.dat", dir / "one.dat");
         // The second link is absolute and the first relative, so following the chain needs both
         // ways of resolving a target. A save that stopped after one step would replace one.dat
         // with a file, and the listing would lose its arrow.
         fs::create_symlink(dir / "one.dat", dir / "two.dat");
         return dir / "two.dat";
     },
     "real.dat",
     {"one.dat -> real.dat", "real.dat", "two.dat -> DIR/one.dat"}},
    {"DanglingLinkMakesItsFile",
     [](AtomicSave&, const fs::path& dir) {
         // The target does not exist yet, so the save has to create made.dat where the link points
         // and not put a file in the link's place.
         fs::create_symlink("made.dat", dir / "link.dat");
         return dir / "link.dat";
     },
     "made.dat",
     {"link.dat -> made.dat", "made.dat"}},
};

INSTANTIATE_TEST_SUITE_P(Links, AtomicSaveThroughLinks, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicSave, KeepsThePermissionBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits beyond read-only";
#else
    for (const fs::perms bits :
         {fs::perms(0600), fs::perms(0640), fs::perms(0444), fs::perms(0755), fs::perms(0664)}) {
        const fs::path path = Write("a.dat", kOld);
        fs::permissions(path, bits);
        // A read-only file is replaced only when the save is told to.
        const SaveMode mode = (bits & fs::perms(0222)) != fs::perms::none
                                  ? SaveMode::Replace
                                  : SaveMode::ReplaceReadOnly;
        // The mode follows from the write bits: 0640 & 0222 is 0200, so Replace is enough, while
        // 0444 & 0222 is 0 and needs ReplaceReadOnly.
        ASSERT_TRUE(SaveAtomically(path, kNew, mode).Ok());
        EXPECT_EQ(fs::status(path).permissions(), bits) << std::oct << static_cast<int>(bits);
        EXPECT_EQ(Contents(path), kNew);
        // The next round starts by writing kOld to this same name. After the 0444 round, opening
        // the file for writing would be refused to an ordinary user, so the file is removed first.
        fs::remove(path);
    }
    // A new file gets what the umask leaves of 0666, as any new file does.
    const mode_t mask = ::umask(022);
    const SaveResult saved = SaveAtomically(dir_ / "new.dat", kNew);
    ::umask(mask);
    // The umask belongs to the whole process and a failed ASSERT leaves the test at once, so it is
    // restored before this check.
    ASSERT_TRUE(saved.Ok());
    // 0666 with the bits of 022 taken away is 0644.
    EXPECT_EQ(fs::status(dir_ / "new.dat").permissions(), fs::perms(0644));
#endif
}

TEST_F(AtomicSave, ANewFileIsMadeButNothingThereIsReplaced) {
    const fs::path fresh = dir_ / "fresh.dat";
    ASSERT_TRUE(SaveAtomically(fresh, kNew, SaveMode::CreateNew).Ok());
    EXPECT_EQ(Contents(fresh), kNew);

    const fs::path old = Write("old.dat", kOld);
    const SaveResult saved = SaveAtomically(old, kNew, SaveMode::CreateNew);
    // The caller can tell from this error that the name was taken, as opposed to some other
    // failure.
    EXPECT_EQ(saved.error, std::errc::file_exists) << saved.Reason();
    EXPECT_EQ(Contents(old), kOld);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"fresh.dat", "old.dat"}));
}

TEST_F(AtomicSave, LeftoversOfKilledSavesGoButNotThoseBeingWritten) {
    const std::string body = "half a file";
    Write("a.dat.0123abcd.saving", body);  // killed mid-write: goes
    // Age is what separates this file from a.dat.0a0b0c0d.saving: nobody holds either of them, but
    // this one looks an hour old and the other was made just now.
    fs::last_write_time(dir_ / "a.dat.0123abcd.saving",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    Write("a.dat.89abcdef.saving", body);  // still being written (held below): stays
    Write("b.dat.0123abcd.saving", body);  // another target's: stays
    Write("a.dat.notours.saving", body);   // not a name a save makes: stays
    Write("a.dat.0a0b0c0d.saving", "");    // made a moment ago, not yet held: stays
#ifndef _WIN32
    // A flock belongs to the open file, not to the process. Holding it through this separate
    // descriptor therefore blocks the save's own attempt to lock the file, just as another process
    // would.
    const int held = ::open((dir_ / "a.dat.89abcdef.saving").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
#else
    // A save on Windows holds its file open with no sharing.
    FILE* held = _wfsopen((dir_ / "a.dat.89abcdef.saving").c_str(), L"rb", _SH_DENYRW);
    ASSERT_NE(held, nullptr);
#endif
    // The lock or the unshared handle must still be held during this save, since that is what
    // marks a.dat.89abcdef.saving as in use.
    ASSERT_TRUE(SaveAtomically(dir_ / "a.dat", kNew).Ok());
#ifndef _WIN32
    ::close(held);
    const std::vector<std::string> expected = {"a.dat", "a.dat.0a0b0c0d.saving",
                                               "a.dat.89abcdef.saving", "a.dat.notours.saving",
                                               "b.dat.0123abcd.saving"};
#else
    std::fclose(held);
    // Windows renames a file only once it is closed: one closed a moment ago
    // may be a save's that is about to rename it, so the fresh one stays.
    const std::vector<std::string> expected = {"a.dat", "a.dat.0a0b0c0d.saving",
                                               "a.dat.89abcdef.saving", "a.dat.notours.saving",
                                               "b.dat.0123abcd.saving"};
#endif
    EXPECT_EQ(Listing(), expected);
}

TEST_F(AtomicSave, AReadOnlyFileIsReplacedOnlyWhenToldTo) {
    const fs::path path = Write("master.dat", kOld);
    const fs::perms readOnly =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(path, readOnly);
    // CreateNew is refused here as well, because the name is already taken. Neither mode may touch
    // the contents.
    for (const SaveMode mode : {SaveMode::Replace, SaveMode::CreateNew}) {
        const SaveResult refused = SaveAtomically(path, kNew, mode);
        EXPECT_FALSE(refused.Ok());
        EXPECT_EQ(Contents(path), kOld);
    }
    EXPECT_EQ(SaveAtomically(path, kNew).error, SaveError::ReadOnly);
    EXPECT_NE(SaveAtomically(path, kNew).Reason().find("read-only"), std::string::npos);

    ASSERT_TRUE(SaveAtomically(path, kNew, SaveMode::ReplaceReadOnly).Ok());
    EXPECT_EQ(Contents(path), kNew);
    EXPECT_TRUE(IsReadOnlyFile(path)) << "still read-only, as its owner made it";
    EXPECT_EQ(Listing(), std::vector<std::string>{"master.dat"});
    // Deleting a read-only file can fail on Windows, so the write permission is given back before
    // TearDown removes the folder.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(AtomicSave, SavesAtOnceToOneFileAllSucceedAndOneWinsWhole) {
    // Each save's clean-up looks for leftovers of the same target while the
    // others are writing and renaming theirs.
    constexpr int kSavers = 4;
    constexpr int kSaves = 150;
    const fs::path path = dir_ / "shared.dat";
    std::atomic<int> failed{0};
    std::string firstFailure;
    std::mutex lock;
    std::vector<std::thread> savers;
    for (int t = 0; t < kSavers; ++t)
        savers.emplace_back([&, t] {
            // Savers differ in both letter and length: the first writes 100 times 'a', the last
            // 103 times 'd'. A file mixed from two saves would therefore hold more than one
            // letter.
            const std::string text(100 + t, static_cast<char>('a' + t));
            for (int i = 0; i < kSaves; ++i) {
                const SaveResult saved = SaveAtomically(path, text);
                // The count is atomic, so exactly one thread sees it go from 0 to 1 and stores its
                // reason. The main thread reads that text only after the joins.
                if (!saved.Ok() && failed++ == 0) {
                    std::lock_guard<std::mutex> hold(lock);
                    firstFailure = saved.Reason();
                }
            }
        });
    for (std::thread& saver : savers) saver.join();
    EXPECT_EQ(failed.load(), 0) << firstFailure;
    const std::string last = Contents(path);
    // Also guards the use of last[0] below, which needs a text that is not empty.
    ASSERT_GE(last.size(), 100u);
    EXPECT_EQ(last, std::string(last.size(), last[0])) << "one save's text, whole";
    EXPECT_EQ(Listing(), std::vector<std::string>{"shared.dat"});
}

TEST_F(AtomicSave, TheLongestNameTheFolderTakesCanBeSaved) {
#ifdef _WIN32
    GTEST_SKIP() << "a name of 255 units in the temporary folder makes a path longer than "
                    "MAX_PATH, which the C runtime's calls do not take";
    const std::size_t longest = 255;  // UTF-16 units
#else
    const auto longest = static_cast<std::size_t>(::pathconf(dir_.c_str(), _PC_NAME_MAX));
#endif
    // Plain letters, and a name with a letter of two bytes where the
    // temporary name (which adds 16) must cut it.
    const std::string ascii(longest, 'n');
    // The temporary name adds a dot, eight digits and ".saving", 16 bytes in all. With a limit of
    // 255, 239 bytes of the target's name are left. There are 238 letters here, so the two bytes
    // of the e-acute fall on either side of that cut, and cutting by bytes alone would leave half
    // a character.
    std::string wide(longest - 16 - 1, 'w');
    wide += "\xC3\xA9\xF0\x9F\x98\x80";  // e-acute and an emoji: 2 + 4 bytes
    // Fills up to the limit exactly: 238 + 6 is 244, so 11 more letters make 255.
    wide += std::string(longest - wide.size(), 'w');
    for (const std::string& utf8 : {ascii, wide}) {
        const fs::path path = dir_ / PathFromUtf8(utf8);
        SCOPED_TRACE(path.filename().native().size());
        const SaveResult saved = SaveAtomically(path, kNew);
        // A file system may accept shorter names than it reports. That says nothing about the
        // save, so the test is skipped and not failed.
        if (saved.error == std::errc::filename_too_long) GTEST_SKIP() << "the folder takes less";
        ASSERT_TRUE(saved.Ok()) << saved.Reason();
        // The first save made the file. This one has to replace a file whose name is already at
        // the limit.
        ASSERT_TRUE(SaveAtomically(path, kOld).Ok()) << "and replaced";
        EXPECT_EQ(Contents(path), kOld);
        fs::remove(path);
        EXPECT_TRUE(fs::is_empty(dir_)) << "no temporary file left";
    }
}

#ifndef _WIN32

// What stands where the save goes when it is not a plain file.
struct SpecialTarget {
    const char* name;
    // Makes it under dir; returns the path to save to, or empty with why.
    std::function<fs::path(const fs::path& dir, std::string& skip)> make;
    std::error_code error;  // none: the bytes are written into it
    fs::file_type stays;    // what is still there afterwards
};

void PrintTo(const SpecialTarget& c, std::ostream* os) {
    *os << c.name;
}

// A device node of the given numbers, when this run may make one.
fs::path DeviceNode(const fs::path& dir, mode_t type, unsigned major, unsigned minor,
                    std::string& skip) {
    const fs::path path = dir / "node";
    if (::mknod(path.c_str(), type | 0666, makedev(major, minor)) != 0)
        skip =
            std::string("device nodes cannot be made here (needs root): ") + std::strerror(errno);
    // The path is returned whether or not the node was made. The test looks at skip, not at the
    // path, to decide if it can go on.
    return path;
}

// Takes a text it does not use so that it fits SpecialTarget::make and can stand in the table by
// itself. The name "pipe" is fixed because the test opens its reader under that name.
fs::path Pipe(const fs::path& dir, std::string&) {
    const fs::path path = dir / "pipe";
    ::mkfifo(path.c_str(), 0600);
    return path;
}

// A row without an error expects the bytes to be written into the target. The two plain pipe rows
// build the same thing and differ only in the expected error, which decides whether the test opens
// a reader.
const SpecialTarget kSpecialTargets[] = {
    {"PipeWithAReader", Pipe, {}, fs::file_type::fifo},
    {"PipeWithNoReader", Pipe, SaveError::NoReader, fs::file_type::fifo},
    {"LinkToAPipe",
     [](const fs::path& dir, std::string& skip) {
         Pipe(dir, skip);
         fs::create_symlink("pipe", dir / "link");
         return dir / "link";
     },
     {},
     fs::file_type::fifo},
    {"NullDevice",
     [](const fs::path& dir, std::string& skip) { return DeviceNode(dir, S_IFCHR, 1, 3, skip); },
     {},
     fs::file_type::character},
    {"FullDevice",
     [](const fs::path& dir, std::string& skip) { return DeviceNode(dir, S_IFCHR, 1, 7, skip); },
     std::make_error_code(std::errc::no_space_on_device), fs::file_type::character},
    {"BlockDevice",
     [](const fs::path& dir, std::string& skip) { return DeviceNode(dir, S_IFBLK, 7, 0, skip); },
     SaveError::BlockDevice, fs::file_type::block},
    {"Socket",
     [](const fs::path& dir, std::string&) {
         const fs::path path = dir / "socket";
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The address starts zeroed and the last byte is never copied into, so the path stays
         // terminated whatever its length.
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         ::close(fd);
         // Binding puts the socket's name in the folder, and closing the descriptor does not
         // remove it. What remains is a socket that nobody listens on.
         return path;
     },
     SaveError::Socket, fs::file_type::socket},
};

class AtomicSaveSpecial : public AtomicSave, public ::testing::WithParamInterface<SpecialTarget> {};

TEST_P(AtomicSaveSpecial, IsWrittenIntoOrRefusedButNeverReplaced) {
    const SpecialTarget& c = GetParam();
    std::string skip;
    const fs::path path = c.make(dir_, skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    // A pipe's reader, opened without waiting for a writer; the save's few
    // bytes fit in the pipe, so nothing needs to read them while it writes.
    int reader = -1;
    // A pipe row that expects an error gets no reader, which is the condition it tests. The reader
    // opens "pipe" itself, so it also serves the row that saves through a link.
    if (c.stays == fs::file_type::fifo && !c.error)
        reader = ::open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    // Taken after the target is built, so any difference afterwards comes from the save.
    const std::vector<std::string> before = Listing();

    const SaveResult saved = SaveAtomically(path, kNew);
    EXPECT_EQ(saved.error, c.error) << saved.Reason();
    if (c.error) {
        EXPECT_NE(saved.Reason(), std::error_code().message());
    }
    EXPECT_EQ(Listing(), before) << "nothing made beside it, nothing replaced";
    // The type is read through links, so for the link row this is the pipe's type. That the link
    // itself survived is shown by the listing.
    EXPECT_EQ(fs::status(path).type(), c.stays);
    if (reader >= 0) {
        // Zeroed and larger than the 13 bytes expected, so the text read is terminated and extra
        // bytes would show in the count.
        char got[64] = {};
        EXPECT_EQ(::read(reader, got, sizeof got), static_cast<ssize_t>(kNew.size()));
        EXPECT_EQ(std::string(got), kNew);
        ::close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(NotFiles, AtomicSaveSpecial, ::testing::ValuesIn(kSpecialTargets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicSave, APipeReachedThroughProcIsWrittenInto) {
    // As /dev/stdout is when standard output is a pipe: the link leads to
    // "pipe:[1234]", which no path names.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Both ends belong to this process and nothing reads during the save. That works because kNew
    // fits in the pipe's buffer, so the write does not wait.
    const fs::path path = "/proc/self/fd/" + std::to_string(ends[1]);
    if (!fs::exists(path)) GTEST_SKIP() << "no /proc here";
    const SaveResult saved = SaveAtomically(path, kNew);
    ::close(ends[1]);
    EXPECT_TRUE(saved.Ok()) << saved.Reason();
    char got[64] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), static_cast<ssize_t>(kNew.size()));
    EXPECT_EQ(std::string(got), kNew);
    ::close(ends[0]);
}

#ifdef __linux__
// An access list in the kernel's form: a named user's entry, and a mask
// narrower than the named entry, which the group bits must not widen.
std::vector<char> AccessList() {
    // An entry is 8 bytes: a tag and a permission of two bytes each, then an id of four. Five of
    // them after the 4-byte version make a list of 44 bytes.
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::vector<char> e(8);
        std::memcpy(e.data(), &tag, 2);
        std::memcpy(e.data() + 2, &perm, 2);
        std::memcpy(e.data() + 4, &id, 4);
        return e;
    };
    constexpr std::uint32_t kVersion = 2, kNone = 0xFFFFFFFFu, kNobody = 65534;
    std::vector<char> list(4);
    std::memcpy(list.data(), &kVersion, 4);
    // The named user has 6 but the mask is 4, so what that user really gets is 6 & 4, which is 4.
    // The kernel accepts the entries only in this order.
    for (const auto& e : {entry(0x01, 6, kNone), entry(0x02, 6, kNobody), entry(0x04, 4, kNone),
                          entry(0x10, 4, kNone), entry(0x20, 0, kNone)})
        list.insert(list.end(), e.begin(), e.end());
    return list;
}

TEST_F(AtomicSave, KeepsTheAccessList) {
    constexpr const char* kName = "system.posix_acl_access";
    const fs::path path = Write("shared.dat", kOld);
    const std::vector<char> list = AccessList();
    if (::setxattr(path.c_str(), kName, list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
    struct stat before {};
    // Read after the list is set, because setting it changes the mode bits too: the group bits
    // then show the mask.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_TRUE(SaveAtomically(path, kNew).Ok());
    EXPECT_EQ(Contents(path), kNew);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Widening the group bits from 4 to 6 would widen the mask, and the named user would gain
    // write access without any entry having changed.
    EXPECT_EQ(after.st_mode, before.st_mode) << std::oct << after.st_mode;
    std::vector<char> kept(256);
    const ssize_t size = ::getxattr(path.c_str(), kName, kept.data(), kept.size());
    ASSERT_GT(size, 0) << "the access list was dropped";
    kept.resize(static_cast<std::size_t>(size));
    // Compared byte for byte, so a lost entry, a changed mask or a different order all fail.
    EXPECT_EQ(kept, list);
}
#endif

TEST_F(AtomicSave, APipeWhoseReaderLeavesIsAFailureNotASignal) {
    const fs::path path = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer, and the writer is the save that only
    // starts later on this same thread.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // More than a pipe holds: the save blocks in its write until the reader goes.
    const std::string big(1 << 20, 'x');
    // Before the save opens the pipe a read gives 0, and once it is open but still empty it gives
    // -1, so the loop goes on until real bytes arrive. Only then is the reader closed, which puts
    // its departure in the middle of the write.
    std::thread leave([&] {
        char chunk[4096];
        while (::read(reader, chunk, sizeof chunk) <= 0) std::this_thread::yield();
        ::close(reader);
    });
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process.
    // Reaching the check below therefore already shows that the save kept the signal from doing
    // so.
    const SaveResult saved = SaveAtomically(path, big);
    leave.join();
    EXPECT_EQ(saved.error, std::errc::broken_pipe) << saved.Reason();
}

#endif

#ifndef _WIN32

// Holds writes to files below a few bytes while it lives, so that a write
// fails part-way as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with EFBIG, which the save can report.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit low = old_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the
        // limit again without privileges.
        low.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &low);
    }
    // The limit is lifted before the signal handler comes back, so no write in between can end the
    // process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};
#endif

struct FailureCase {
    const char* name;
    std::function<fs::path(AtomicSave&, const fs::path& dir)> setUp;
    std::errc error;
    std::vector<std::string> listing;    // what is left, exactly as it was
    unsigned long fileSizeLimit = 0;     // 0: none
    const char* notOnWindows = nullptr;  // why the case cannot be set up there
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicSaveFailure : public AtomicSave, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AtomicSaveFailure, LeavesTheOldFileAndNoTemporaryOne) {
    const FailureCase& c = GetParam();
#ifdef _WIN32
    if (c.notOnWindows) GTEST_SKIP() << c.notOnWindows;
#endif
    // The state is built before any limit is set, since the 34 bytes of kOld would not fit under a
    // limit of 4.
    const fs::path path = c.setUp(*this, dir_);
#ifdef _WIN32
    const SaveResult saved = SaveAtomically(path, kNew);
#else
    std::optional<FileSizeLimit> limit;
    // With a limit of 4, the first 4 of the 13 bytes of kNew can be written and the rest fail,
    // which leaves a partly written file for the save to clear away.
    if (c.fileSizeLimit) limit.emplace(c.fileSizeLimit);
    const SaveResult saved = SaveAtomically(path, kNew);
    // The limit covers every file the process writes, including a log its output may be sent to,
    // so it is lifted before the checks print anything.
    limit.reset();
#endif
    // Compared as a condition, so a system's own error code matches when it maps to the same
    // general meaning.
    EXPECT_EQ(saved.error, std::make_error_condition(c.error)) << saved.Reason();
    EXPECT_NE(saved.Reason(), std::error_code().message()) << "a reason, not \"Success\"";
    EXPECT_EQ(Listing(), c.listing);
    for (const std::string& name : c.listing) {
        // Folders and links are in the listing too, as "a" or "a -> b". Only the .dat names are
        // files, and they must still hold the old text.
        if (name.ends_with(".dat")) {
            EXPECT_EQ(Contents(dir_ / name), kOld) << name;
        }
    }
}

const FailureCase kFailureCases[] = {
    {"FolderMissing",
     [](AtomicSave&, const fs::path& dir) { return dir / "none" / "a.dat"; },
     std::errc::no_such_file_or_directory,
     {}},
    {"TargetIsAFolder",
     [](AtomicSave& t, const fs::path& dir) {
         // The file inside makes the folder non-empty and shows that its contents are left alone
         // as well.
         t.Write("a/old.dat", kOld);
         return dir / "a";
     },
     std::errc::is_a_directory,
     {"a", "a/old.dat"}},
    {"LinkLoop",
     [](AtomicSave&, const fs::path& dir) {
         // The two links point at each other, so following them never reaches a file. The save has
         // to give up with an error and leave both in place.
         fs::create_symlink("b", dir / "a");
         fs::create_symlink("a", dir / "b");
         return dir / "a";
     },
     std::errc::too_many_symbolic_link_levels,
     {"a -> b", "b -> a"},
     0,
     "symbolic links need privileges on Windows"},
    {"WriteFailsPartWay",
     [](AtomicSave& t, const fs::path&) { return t.Write("old.dat", kOld); },
     std::errc::file_too_large,
     {"old.dat"},
     4,
     "Windows has no file size limit per process"},
};

INSTANTIATE_TEST_SUITE_P(Failures, AtomicSaveFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quandor
