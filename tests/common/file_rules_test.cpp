#include "common/file_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/utf8_path.h"
#include "support/scratch_folder.h"

namespace quandor {
namespace {

TEST(FileRules, ANameMustNameAFileWhole) {
    EXPECT_EQ(ProblemWithFileName(""), "needs a file name");
    EXPECT_TRUE(ProblemWithFileName(std::string("x.dat\0.txt", 10)));
    EXPECT_FALSE(ProblemWithFileName("x.dat"));
    EXPECT_FALSE(ProblemWithFileName("-dash.hex"));
}

// An output may not be an input under any name: the same path, a "..", a
// link, a second hard link. One that does not exist yet is no input.
TEST(FileRules, AnOutputNeverReplacesAnInput) {
    namespace fs = std::filesystem;
    const fs::path folder = testing::MakeScratchFolder("file_rules");
    std::ofstream(folder / "fw.hex") << ":00000001FF\n";
    std::ofstream(folder / "state.json") << "{}";
    fs::create_directory(folder / "sub");
    // Where the system makes no links (wine), those rows have nothing to check.
    std::error_code noLink;
    fs::create_symlink(folder / "fw.hex", folder / "link.hex", noLink);
    std::error_code noHardLink;
    fs::create_hard_link(folder / "state.json", folder / "hard.json", noHardLink);
    const std::string firmware = Utf8FromPath(folder / "fw.hex");
    const std::string state = Utf8FromPath(folder / "state.json");
    const std::vector<NamedFile> inputs{{"FILE", firmware, "the firmware file"},
                                        {"state=", state, "the simulator's state file"}};
    const struct {
        fs::path output;
        const char* names;  // part of the reason, or "" for none
    } cases[] = {
        {folder / "fw.hex", "the firmware file"},
        {folder / "sub" / ".." / "fw.hex", "the firmware file"},
        {folder / "link.hex", "the firmware file"},
        {folder / "hard.json", "the simulator's state file"},
        {folder / "state.json", "the simulator's state file"},
        {folder / "new.dat", ""},
    };
    for (const auto& c : cases) {
        if ((noLink && c.output.filename() == "link.hex") ||
            (noHardLink && c.output.filename() == "hard.json"))
            continue;
        const auto problem = OutputReplacesInput({{"backup=", Utf8FromPath(c.output)}}, inputs);
        EXPECT_EQ(problem.has_value(), *c.names != '\0') << c.output;
        if (problem) {
            EXPECT_NE(problem->find(c.names), std::string::npos) << *problem;
        }
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quandor
