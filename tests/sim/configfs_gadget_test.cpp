// Making and removing gadgets in a configfs tree of the test's own: plain
// folders and files where the kernel would have its attributes. Nothing a
// gadget it did not make, or a name that reaches out of the gadgets' folder,
// may change in it.
#include "sim/gadget/configfs_gadget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace quandor::sim {
namespace {

namespace fs = std::filesystem;

// A file of the tree and what it holds; a name ending in '/' is a folder.
using Tree = std::map<std::string, std::string>;

// The scratch folder holds the gadgets' folder (usb_gadget) and the
// controllers (udc), one of them dummy_udc.0.
class FakeConfigfs : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = testing::MakeScratchFolder("configfs_gadget");
        fs::create_directories(scratch_ / "usb_gadget");
        fs::create_directories(scratch_ / "udc/dummy_udc.0");
        savedRoot_ = gConfigfsRoot;
        savedUdc_ = gUdcClass;
        gConfigfsRoot = (scratch_ / "usb_gadget").string();
        gUdcClass = (scratch_ / "udc").string();
    }
    void TearDown() override {
        gConfigfsRoot = savedRoot_;
        gUdcClass = savedUdc_;
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    // Lays tree out under folder, a path relative to the scratch folder.
    void Lay(const std::string& folder, const Tree& tree) {
        for (const auto& [name, content] : tree) {
            const fs::path path = scratch_ / folder / name;
            if (name.back() == '/') {
                fs::create_directories(path);
            } else {
                fs::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary) << content;
            }
        }
    }
    // Everything under the scratch folder, each file with what it holds.
    Tree Snapshot() const {
        Tree tree;
        for (const auto& entry : fs::recursive_directory_iterator(scratch_)) {
            const std::string name = fs::relative(entry.path(), scratch_).string();
            if (entry.is_directory()) {
                tree[name + "/"] = "";
            } else {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                tree[name] = content.str();
            }
        }
        return tree;
    }
    std::string Read(const std::string& file) const {
        std::ifstream in(scratch_ / file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path scratch_;
    std::string savedRoot_, savedUdc_;
};

// A gadget as another program leaves it, bound, with empty folders that a
// careless takedown could remove.
Tree Foreign(const std::string& configuration) {
    Tree tree = {{"UDC", "dummy_udc.0\n"},
                 {"idVendor", "0x1d6b\n"},
                 {"strings/0x409/manufacturer", "someone else\n"},
                 {"functions/hid.usb0/", ""},
                 {"configs/c.1/strings/0x409/", ""}};
    if (!configuration.empty())
        tree["configs/c.1/strings/0x409/configuration"] = configuration + "\n";
    return tree;
}

TEST_F(FakeConfigfs, AGadgetItDidNotMakeIsRefusedAndLeftAsItIs) {
    const struct {
        const char* what;
        Tree gadget;
    } cases[] = {
        {"no configuration string", Foreign("")},
        {"another program's configuration string", Foreign("Config 1")},
        {"the mark in another string",
         [] {
             Tree t = Foreign("");
             t["strings/0x409/product"] = std::string(kGadgetMark) + "\n";
             return t;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch_ / "usb_gadget/other");
        Lay("usb_gadget/other", c.gadget);
        const Tree before = Snapshot();
        std::string error;
        EXPECT_FALSE(RemoveGadget("other", error));
        EXPECT_NE(error.find("not made by quandor-gadget"), std::string::npos) << error;
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(FakeConfigfs, AGadgetWithItsMarkIsUnbound) {
    // configfs would take the folders down too; in plain folders their files
    // stay, so only the unbinding shows here.
    Lay("usb_gadget/mine",
        {{"UDC", "dummy_udc.0\n"}, {kGadgetMarkFile, std::string(kGadgetMark) + "\n"}});
    std::string error;
    (void)RemoveGadget("mine", error);
    EXPECT_EQ(error.find("not made by"), std::string::npos) << error;
    EXPECT_EQ(Read("usb_gadget/mine/UDC"), "\n");
}

// A name that stands for another folder is refused before anything is
// touched: the scratch folder and the gadgets' folder are laid out as
// gadgets of this program's, bound, which "..", "." or a path would reach.
TEST_F(FakeConfigfs, ANameThatIsNotOneGadgetsFolderTouchesNothing) {
    const Tree bound = {{"UDC", "dummy_udc.0\n"},
                        {kGadgetMarkFile, std::string(kGadgetMark) + "\n"}};
    Lay("", bound);
    Lay("usb_gadget", bound);
    Lay("usb_gadget/mine", bound);
    const Tree before = Snapshot();
    const std::string names[] = {"",
                                 ".",
                                 "..",
                                 "../usb_gadget",
                                 "mine/",
                                 "mine/..",
                                 std::string(256, 'q'),
                                 std::string(4000, 'q')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 20) + " (" + std::to_string(name.size()) + " bytes)");
        EXPECT_NE(GadgetNameProblem(name), "");
        std::string error, path;
        EXPECT_FALSE(RemoveGadget(name, error));
        EXPECT_EQ(error, GadgetNameProblem(name));
        GadgetSettings settings;
        settings.name = name;
        EXPECT_FALSE(CreateGadget(settings, path, error));
        EXPECT_EQ(error, GadgetNameProblem(name));
        EXPECT_EQ(Snapshot(), before);
    }
    EXPECT_EQ(GadgetNameProblem(std::string(255, 'q')), "") << "the longest a folder's name can be";
}

}  // namespace
}  // namespace quandor::sim
