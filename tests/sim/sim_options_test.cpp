/*
 * Checks how a comma-separated option string becomes simulator settings, and how such a string is
 * cut down for a later run. ParseSimOptions returns a variant that holds either a SimOptions or a
 * message, so the tests first ask which one came back and only then read it. The cases cover
 * defaults, accepted spellings, refusals, and the text that OptionsForNextRun keeps. None of them
 * builds an adapter: strings go in, values or strings come out.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

namespace quandor::sim {
namespace {

TEST(SimOptions, EmptyGivesTheDefaults) {
    const auto r = ParseSimOptions("");
    ASSERT_TRUE(std::holds_alternative<SimOptions>(r));
    const auto& o = std::get<SimOptions>(r);
    EXPECT_EQ(o.id, 1);
    EXPECT_EQ(o.version, 0x14);
    EXPECT_FALSE(o.bigEndian);
    EXPECT_TRUE(o.servoPresent);
    EXPECT_EQ(o.timing, Timing::None);
    EXPECT_FALSE(o.bootloaderOnly);
    EXPECT_FALSE(o.firmwareNeverStarts);
}

TEST(SimOptions, ReadsEveryKey) {
    // The reply and block numbers run from 2 to 10 without a repeat, so a value stored in a
    // neighbour's field shows up. Decimal and hex may be mixed within one item: reach=100:0x384
    // gives 100 and 3*256 + 8*16 + 4 = 900.
    const auto r = ParseSimOptions(
        "id=7,version=0x21,order=big,timing=low,state=/tmp/s.json,speed=50,drop=2,late=3,"
        "badsum=4,wrongid=5,badlen=6,nak=7,unplug=8,stuck=9,refuse=10,servo=none,reach=100:0x384,"
        "bootloader,nostart");
    // The streamed std::get runs only when the assertion fails, when the variant holds the
    // message; on a success it would throw.
    ASSERT_TRUE(std::holds_alternative<SimOptions>(r)) << std::get<std::string>(r);
    const auto& o = std::get<SimOptions>(r);
    EXPECT_EQ(o.id, 7);
    EXPECT_TRUE(o.idGiven);
    EXPECT_EQ(o.version, 0x21);
    EXPECT_TRUE(o.bigEndian);
    EXPECT_EQ(o.timing, Timing::Low);
    EXPECT_EQ(o.statePath, "/tmp/s.json");
    EXPECT_EQ(o.speed, 50);
    EXPECT_EQ(o.dropReply, 2);
    EXPECT_EQ(o.lateReply, 3);
    EXPECT_EQ(o.badSumReply, 4);
    EXPECT_EQ(o.wrongIdReply, 5);
    EXPECT_EQ(o.badLenReply, 6);
    EXPECT_EQ(o.nakBlock, 7);
    EXPECT_EQ(o.unplugAfter, 8);
    EXPECT_EQ(o.stuckBlock, 9);
    EXPECT_EQ(o.refuseReply, 10);
    EXPECT_FALSE(o.servoPresent);
    EXPECT_EQ(o.reachMin, 100);
    EXPECT_EQ(o.reachMax, 900);
    EXPECT_TRUE(o.bootloaderOnly);
    EXPECT_TRUE(o.firmwareNeverStarts);
}

TEST(SimOptions, ReadsTheRowOfServosAndTheReplug) {
    const auto r = ParseSimOptions("fleet=0x14:0x21:20,newversion=0x21,unplug=8,replug=250");
    ASSERT_TRUE(std::holds_alternative<SimOptions>(r)) << std::get<std::string>(r);
    const auto& o = std::get<SimOptions>(r);
    // The bare 20 is read as decimal, so the third servo has the same version as the first, 0x14.
    EXPECT_EQ(o.fleet, (std::vector<std::uint8_t>{0x14, 0x21, 20}));
    EXPECT_EQ(o.versionAfterUpgrade, 0x21);
    EXPECT_EQ(o.replugMs, 250);
}

TEST(SimOptions, RejectsWithAMessageNamingTheItem) {
    // Some items are wrong alone, such as id=300 or reach=700:600 with its ends reversed. Others
    // fail by their company: replug=100 is refused here without an unplug, while
    // unplug=8,replug=250 is accepted above, and a fleet goes with neither a state file nor
    // servo=none.
    for (const char* bad : {"id=300",
                            "id=-1",
                            "version=zz",
                            "version=0x100",
                            "order=middle",
                            "bogus=1",
                            "drop=0",
                            "id",
                            "timing=fast",
                            "servo=two",
                            "state=",
                            "speed=1x",
                            "reach=700",
                            "reach=700:600",
                            "reach=0:1024",
                            "reach=-1:5",
                            "fleet=",
                            "fleet=0x14:",
                            "fleet=0x14:256",
                            "newversion=0",
                            "replug=0",
                            "replug=100",
                            "fleet=0x14,state=a.json",
                            "fleet=0x14,servo=none",
                            "bootloader=1",
                            "bootloader="}) {
        const auto r = ParseSimOptions(bad);
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << bad;
        // For a bare "id" find returns npos and substr keeps the whole string. For a pair such as
        // fleet=0x14,state=a.json the key is the first one, so the message has to mention fleet.
        const std::string key = std::string(bad).substr(0, std::string(bad).find('='));
        EXPECT_NE(std::get<std::string>(r).find(key), std::string::npos)
            << bad << ": " << std::get<std::string>(r);
    }
}

}  // namespace
}  // namespace quandor::sim

namespace quandor::sim {
namespace {

// The options a command printed for the user to run next keeps: the servo as
// it is, without the faults that made this run fail.
TEST(SimOptions, TheNextRunKeepsTheServoAndDropsTheFaults) {
    // With a state file, version, id and order are dropped as well as the faults; without one,
    // version=0x21,id=4 stays. Kept items stay in their given order and spelling, since the result
    // is compared as text. An absent servo is no fault here: servo=none is kept.
    const struct {
        const char* given;
        const char* next;
    } cases[] = {
        {"", ""},
        {"state=s.json,unplug=30", "state=s.json"},
        {"state=s.json,version=0x21,id=4,order=big,nostart,drop=2", "state=s.json"},
        {"version=0x21,id=4,timing=low,refuse=24,bootloader", "version=0x21,id=4,timing=low"},
        {"speed=50,reach=100:900,newversion=0x15,stuck=3,nak=2,late=1,badsum=1,wrongid=1,"
         "badlen=1,replug=200",
         "speed=50,reach=100:900,newversion=0x15"},
        {"fleet=0x14:0x15,servo=none", "fleet=0x14:0x15,servo=none"},
    };
    for (const auto& c : cases) EXPECT_EQ(OptionsForNextRun(c.given), c.next) << c.given;
}

}  // namespace
}  // namespace quandor::sim
