#include "common/atomic_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

namespace quandor {
namespace {

namespace fs = std::filesystem;

const std::string kNew = "new contents\n";
const std::string kOld = "old contents, longer than the new\n";

class AtomicSave : public ::testing::Test {
public:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = testing::MakeScratchFolder("quandor_save_" + name);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const fs::path& name, const std::string& text) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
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
                name += " -> " + (to.is_absolute()
                                      ? "DIR/" + to.lexically_relative(dir_).generic_string()
                                      : to.generic_string());
            }
            names.push_back(name);
        }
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
    ASSERT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    // Compared as UTF-8 bytes: this GoogleTest cannot print a u8string.
    const std::u8string name = fs::directory_iterator(dir_)->path().filename().u8string();
    EXPECT_EQ(std::string(name.begin(), name.end()), "\xC3\xA9t\xC3\xA9.dat");
    EXPECT_EQ(Contents(path), kNew);
}

struct LinkCase {
    const char* name;
    // Makes the files and links; returns what the save is given.
    std::function<fs::path(AtomicSave&, const fs::path& dir)> setUp;
    const char* landsIn;  // where the bytes must end up, under the folder
    std::vector<std::string> listing;
};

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
         fs::create_symlink("../keep/real.dat", dir / "work/link.dat");
         return dir / "work/link.dat";
     },
     "keep/real.dat",
     {"keep", "keep/real.dat", "work", "work/link.dat -> ../keep/real.dat"}},
    {"ChainOfLinks",
     [](AtomicSave& t, const fs::path& dir) {
         t.Write("real.dat", kOld);
         fs::create_symlink("real.dat", dir / "one.dat");
         fs::create_symlink(dir / "one.dat", dir / "two.dat");
         return dir / "two.dat";
     },
     "real.dat",
     {"one.dat -> real.dat", "real.dat", "two.dat -> DIR/one.dat"}},
    {"DanglingLinkMakesItsFile",
     [](AtomicSave&, const fs::path& dir) {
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
        ASSERT_TRUE(SaveAtomically(path, kNew).Ok());
        EXPECT_EQ(fs::status(path).permissions(), bits) << std::oct << static_cast<int>(bits);
        EXPECT_EQ(Contents(path), kNew);
        fs::remove(path);
    }
    // A new file gets what the umask leaves of 0666, as any new file does.
    const mode_t mask = ::umask(022);
    const SaveResult saved = SaveAtomically(dir_ / "new.dat", kNew);
    ::umask(mask);
    ASSERT_TRUE(saved.Ok());
    EXPECT_EQ(fs::status(dir_ / "new.dat").permissions(), fs::perms(0644));
#endif
}

#ifndef _WIN32

// Holds writes to files below a few bytes while it lives, so that a write
// fails part-way as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit low = old_;
        low.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &low);
    }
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
    const fs::path path = c.setUp(*this, dir_);
#ifdef _WIN32
    const SaveResult saved = SaveAtomically(path, kNew);
#else
    std::optional<FileSizeLimit> limit;
    if (c.fileSizeLimit) limit.emplace(c.fileSizeLimit);
    const SaveResult saved = SaveAtomically(path, kNew);
    limit.reset();
#endif
    EXPECT_EQ(saved.error, std::make_error_condition(c.error)) << saved.Reason();
    EXPECT_NE(saved.Reason(), std::error_code().message()) << "a reason, not \"Success\"";
    EXPECT_EQ(Listing(), c.listing);
    for (const std::string& name : c.listing) {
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
         t.Write("a/old.dat", kOld);
         return dir / "a";
     },
     std::errc::is_a_directory,
     {"a", "a/old.dat"}},
    {"LinkLoop",
     [](AtomicSave&, const fs::path& dir) {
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
