/*
 * Writes small firmware files into a scratch folder, loads them with LoadFirmware and checks the
 * image or the error that comes back. The helpers at the top build HEX text and expected bytes,
 * which the rows of kCases pair with an error and a length. One parameterised test runs that
 * table. The tests after it cover what a row cannot hold, such as missing, read-only and endless
 * inputs, the size bound and the message texts.
 */
#include "firmware/firmware_loader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "firmware/firmware_files.h"
#include "support/endless_inputs.h"

namespace quandor {
namespace {

using testing::DataRecord;
using testing::HexRecord;
using testing::kEndRecord;

// Puts the line end after the last line too, so a case that wants none there has to join its lines
// by hand.
std::string Lines(std::initializer_list<std::string> lines, const char* end = "\n") {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

// Values wrap at 256, because the sum is cut down to one byte.
std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

// A full image as 16-byte records from 0x8000: 6144 bytes, 96 blocks.
std::string FullImage(std::uint16_t base = 0x8000) {
    // 6144 / 16 gives 384 records, and four of them fill one 64-byte block.
    std::string out;
    for (std::uint16_t a = 0; a < 6144; a += 16)
        out += DataRecord(static_cast<std::uint16_t>(base + a), Counting(16, 0x5A)) + "\n";
    return out + kEndRecord + "\n";
}

struct LoadCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // The extension decides how the content is read, so the same text under another name can
    // expect another error.
    const char* fileName;
    std::string content;
    LoadError error;
    int length;  // when the load succeeds
    // The image's first length bytes, where the case is about where the
    // bytes land rather than how many there are.
    std::vector<std::uint8_t> bytes = {};
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

// Has to stand above kCases: both are initialised at run time, in the order of their definitions,
// and the rows copy this string.
const std::string k8000 = DataRecord(0x8000, {1, 2, 3, 4});

// n erased bytes, then tail.
std::vector<std::uint8_t> After(std::size_t n, std::vector<std::uint8_t> tail) {
    // The parameter is a copy, so the caller's bytes stay as they are. After(16, {7}) gives 17
    // bytes: sixteen 0xFF and then 7.
    tail.insert(tail.begin(), n, 0xFF);
    return tail;
}

// The rows place data in two address ranges that mean the same positions: 0x0000 to 0x17FF, and
// 0x8000 to 0x97FF for the flash. A segment record counts in units of 16 bytes, so 08 01 stands
// for 0x8010. Data at offset 0 then lands at position 0x10, and two bytes make the length 0x12.
// The length is the highest position written plus one, whatever the order of the records: 16 bytes
// at 0x8040 give 0x50.
const LoadCase kCases[] = {
    // What loads, and how long the image becomes.
    {"DataFrom0x8000", "fw.hex", Lines({k8000, kEndRecord}), LoadError::None, 4, {1, 2, 3, 4}},
    {"LowAddressIsThePosition", "fw.hex", Lines({DataRecord(0x0010, {7}), kEndRecord}),
     LoadError::None, 17, After(16, {7})},
    {"CrLfLineEnds", "fw.hex", Lines({k8000, kEndRecord}, "\r\n"), LoadError::None, 4},
    {"NoFinalLineEnd", "fw.hex", k8000 + "\n" + kEndRecord, LoadError::None, 4},
    {"LowerCaseDigits", "fw.hex", Lines({":0280000012abc1", kEndRecord}), LoadError::None, 2},
    {"UpperCaseExtension", "FW.HEX", Lines({k8000, kEndRecord}), LoadError::None, 4},
    {"FullImage", "fw.hex", FullImage(), LoadError::None, 6144},
    {"RecordsOutOfOrderKeepTheHighest", "fw.hex",
     Lines({DataRecord(0x8040, Counting(16, 0)), DataRecord(0x8000, Counting(16, 0)), kEndRecord}),
     LoadError::None, 0x50},
    // Address records move the data records after them; only data records
    // store bytes. Each case puts the bytes where ignoring or misreading its
    // address record would not.
    {"LinearAddressZero",
     "fw.hex",
     Lines({":020000040000FA", k8000, kEndRecord}),
     LoadError::None,
     4,
     {1, 2, 3, 4}},
    {"LinearAddressZeroEndsASegment",
     "fw.hex",
     Lines({HexRecord(0x02, 0, {0x08, 0x01}), ":020000040000FA", k8000, kEndRecord}),
     LoadError::None,
     4,
     {1, 2, 3, 4}},
    {"SegmentAddressReachesTheFlash", "fw.hex",
     Lines({HexRecord(0x02, 0, {0x08, 0x01}), DataRecord(0x0000, {1, 2}), kEndRecord}),
     LoadError::None, 0x12, After(0x10, {1, 2})},
    {"SegmentAddressWithinTheImage", "fw.hex",
     Lines({HexRecord(0x02, 0, {0x00, 0x10}), DataRecord(0x0002, {9}), kEndRecord}),
     LoadError::None, 0x103, After(0x102, {9})},
    {"StartAddressesSkipped",
     "fw.hex",
     Lines({HexRecord(0x03, 0, {0x08, 0x01, 0, 0}), HexRecord(0x05, 0, {0, 0, 0x80, 0x10}), k8000,
            kEndRecord}),
     LoadError::None,
     4,
     {1, 2, 3, 4}},
    {"BinOfOneHundred", "fw.bin", std::string(100, 'x'), LoadError::None, 100},
    {"BinFull", "fw.bin", std::string(6144, 'x'), LoadError::None, 6144},

    // Format errors.
    {"BlankLine", "fw.hex", Lines({k8000, "", kEndRecord}), LoadError::HexFormat, 0},
    {"BlankLineAfterTheEnd", "fw.hex", Lines({k8000, kEndRecord, ""}), LoadError::HexFormat, 0},
    {"BadLineAfterTheEnd", "fw.hex", Lines({k8000, kEndRecord, ":0"}), LoadError::HexFormat, 0},
    {"NoColon", "fw.hex", Lines({k8000.substr(1), kEndRecord}), LoadError::HexFormat, 0},
    {"Space", "fw.hex", Lines({":02800000 12ABC1", kEndRecord}), LoadError::HexFormat, 0},
    {"Tab", "fw.hex", Lines({":0280000012ABC1\t", kEndRecord}), LoadError::HexFormat, 0},
    {"BadChecksum", "fw.hex", Lines({":0280000012ABC2", kEndRecord}), LoadError::HexFormat, 0},
    {"CountLongerThanTheLine", "fw.hex", Lines({":0480000012ABC1", kEndRecord}),
     LoadError::HexFormat, 0},
    {"OddNumberOfDigits", "fw.hex", Lines({":0180000012ABC", kEndRecord}), LoadError::HexFormat, 0},
    {"DataRecordWithoutData", "fw.hex", Lines({k8000, ":0080000080", kEndRecord}),
     LoadError::HexFormat, 0},
    {"PastTheImage", "fw.hex", Lines({DataRecord(0x9800, {1}), kEndRecord}), LoadError::HexFormat,
     0},
    {"RecordCrossingTheImageEnd", "fw.hex", Lines({DataRecord(0x97FF, {1, 2}), kEndRecord}),
     LoadError::HexFormat, 0},
    {"BetweenImageAndFlash", "fw.hex", Lines({DataRecord(0x1800, {1}), kEndRecord}),
     LoadError::HexFormat, 0},
    {"LinearAddressAboveTheImage", "fw.hex",
     Lines({HexRecord(0x04, 0, {0, 1}), DataRecord(0x8000, {1}), kEndRecord}), LoadError::HexFormat,
     0},
    {"AddressRecordOfThreeBytes", "fw.hex",
     Lines({HexRecord(0x04, 0, {0, 0, 0}), k8000, kEndRecord}), LoadError::HexFormat, 0},
    {"StartRecordOfTwoBytes", "fw.hex", Lines({k8000, HexRecord(0x05, 0, {0, 0}), kEndRecord}),
     LoadError::HexFormat, 0},
    {"UnknownRecordType", "fw.hex", Lines({k8000, HexRecord(0x06, 0, {0}), kEndRecord}),
     LoadError::HexFormat, 0},
    {"NoEndRecord", "fw.hex", Lines({k8000}), LoadError::HexFormat, 0},
    {"BinTooLong", "fw.bin", std::string(6145, 'x'), LoadError::BinFormat, 0},

    // Nothing to flash.
    {"EmptyHex", "fw.hex", "", LoadError::NoData, 0},
    {"OnlyTheEndRecord", "fw.hex", Lines({kEndRecord}), LoadError::NoData, 0},
    {"EmptyBin", "fw.bin", "", LoadError::NoData, 0},
    {"OtherExtension", "fw.txt", Lines({k8000, kEndRecord}), LoadError::UnknownType, 0},
    {"NoExtension", "hex", Lines({k8000, kEndRecord}), LoadError::UnknownType, 0},
};

// FirmwareFiles is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LoadFirmwareCase : public testing::FirmwareFiles,
                         public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFirmwareCase, LoadsOrRefuses) {
    const LoadCase& c = GetParam();
    const LoadResult r = LoadFirmware(Write(c.fileName, c.content));
    // Stops at a wrong error, since the image checks below mean nothing for a load that ended
    // otherwise.
    ASSERT_EQ(r.error, c.error) << r.detail;
    // A refused file has no image to judge, so the length of 0 in those rows is not looked at.
    if (c.error != LoadError::None) return;
    EXPECT_EQ(r.image.length, c.length);
    // Rounds up to whole 64-byte blocks: a length of 0x103, which is 259, gives 322 / 64 = 5.
    EXPECT_EQ(r.image.blockCount, (c.length + 63) / 64);
    // An empty list means that the row does not check the contents, not that it expects none.
    if (!c.bytes.empty()) {
        EXPECT_EQ(std::vector<std::uint8_t>(r.image.data.begin(), r.image.data.begin() + c.length),
                  c.bytes);
    }
}

// The case names replace GoogleTest's running numbers, so a failure or a filter keeps its meaning
// when rows are added.
INSTANTIATE_TEST_SUITE_P(Files, LoadFirmwareCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using LoadFirmwareTest = testing::FirmwareFiles;

// The higher address is written first, so the length must come from the highest byte, 0x10 + 1,
// and not from the last record.
TEST_F(LoadFirmwareTest, UnwrittenBytesStayErased) {
    const LoadResult r = LoadFirmware(Write(
        "fw.hex", Lines({DataRecord(0x8010, {0xAA}), DataRecord(0x8002, {0xBB}), kEndRecord})));
    ASSERT_TRUE(r.Ok()) << r.detail;
    EXPECT_EQ(r.image.length, 0x11);
    EXPECT_EQ(r.image.fileType, kFileTypeHex);
    EXPECT_EQ(r.image.data[0x02], 0xBB);
    EXPECT_EQ(r.image.data[0x10], 0xAA);
    // These are the gaps around the two written bytes, the first position past the length and the
    // last one of the image.
    for (std::size_t i : {0u, 1u, 3u, 0x0Fu, 0x11u, 6143u}) EXPECT_EQ(r.image.data[i], 0xFF) << i;
}

TEST_F(LoadFirmwareTest, BinIsCopiedAndPaddedWithErasedBytes) {
    // The bytes run from 0 to 99, so none of them can be taken for the 0xFF of the padding.
    const auto bytes = Counting(100, 0);
    const LoadResult r = LoadFirmware(WriteBytes("fw.bin", bytes));
    ASSERT_TRUE(r.Ok()) << r.detail;
    EXPECT_EQ(r.image.fileType, kFileTypeBin);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), r.image.data.begin()));
    // 100 bytes take two blocks; positions 100 to 127 are the rest of the second one, which is
    // sent along with the data.
    EXPECT_TRUE(std::all_of(r.image.data.begin() + 100, r.image.data.begin() + 128,
                            [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(LoadFirmwareTest, FormatErrorNamesTheLine) {
    const LoadResult r = LoadFirmware(Write("fw.hex", Lines({k8000, ":0280000012ABC2"})));
    EXPECT_EQ(r.error, LoadError::HexFormat);
    EXPECT_EQ(r.detail, "line 2: checksum mismatch");
}

// Opening a file for writing could create it, so a failed load must also leave the folder without
// one.
TEST_F(LoadFirmwareTest, MissingFileIsNotCreated) {
    for (const char* name : {"gone.hex", "gone.bin"}) {
        const auto path = dir_ / name;
        const LoadResult r = LoadFirmware(path);
        EXPECT_EQ(r.error, std::string(name) == "gone.hex" ? LoadError::CannotOpenHex
                                                           : LoadError::CannotOpenBin);
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
    }
    // The scratch folder itself is refused for its name, before the question whether it can be
    // opened comes up.
    EXPECT_EQ(LoadFirmware(dir_).error, LoadError::UnknownType);
    // This folder has the right extension, so it gets past the name and must be refused as
    // something that cannot be read as a file.
    std::filesystem::create_directory(dir_ / "folder.hex");
    EXPECT_EQ(LoadFirmware(dir_ / "folder.hex").error, LoadError::CannotOpenHex);
}

TEST_F(LoadFirmwareTest, ReadOnlyFileLoadsAndStaysAsItWas) {
    const std::string content = Lines({k8000, kEndRecord});
    const auto path = Write("fw.hex", content);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    // Taken after the write and the change of permissions, so that a difference can come only from
    // the load.
    const auto before = std::filesystem::last_write_time(path);
    EXPECT_TRUE(LoadFirmware(path).Ok());
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    EXPECT_EQ(std::filesystem::file_size(path), content.size());
    // Gives write access back before TearDown, since some systems do not delete a read-only file.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Neither the window nor a script may hang on what is not a firmware file,
// nor read gigabytes to find out: each is refused before it is read.
TEST_F(LoadFirmwareTest, EndlessInputsAreRefusedUnread) {
    for (const testing::EndlessInput& input : testing::EndlessInputs()) {
        for (const char* file : {"fw.hex", "fw.bin"}) {
            SCOPED_TRACE(std::string(input.name) + " " + file);
            const bool hex = std::string(file) == "fw.hex";
            const LoadResult r = LoadFirmware(input.make(dir_, file));
            // The sparse file is a regular file of known size, so as a .bin it is simply too long.
            // As a .hex it falls under the size bound, which reports that the file cannot be
            // opened.
            const bool tooLong = !hex && std::string(input.name) == "SparseGigabytes";
            EXPECT_EQ(r.error, tooLong ? LoadError::BinFormat
                               : hex   ? LoadError::CannotOpenHex
                                       : LoadError::CannotOpenBin);
            // The input's own wording is expected only where the file could not be opened; the
            // length error has its own text.
            if (!tooLong) {
                EXPECT_NE(r.detail.find(input.says), std::string::npos) << r.detail;
            }
            // The next input is made under the same two names, so this one has to go first.
            std::filesystem::remove(dir_ / file);
        }
    }
}

TEST_F(LoadFirmwareTest, AHexFileIsBoundedFarAboveTheLargestImage) {
    // The largest image written one byte to a record loads...
    std::string oneByteRecords;
    // Such a record takes 13 characters and two for the line end. For 6144 positions that is 92160
    // bytes, and 13 more for the end record, well below the bound of 1048576.
    for (std::uint16_t a = 0; a < kImageCapacity; ++a)
        oneByteRecords += DataRecord(a, {0x5A}) + "\r\n";
    oneByteRecords += kEndRecord + "\r\n";
    const LoadResult whole = LoadFirmware(Write("whole.hex", oneByteRecords));
    ASSERT_TRUE(whole.Ok()) << whole.detail;
    EXPECT_EQ(whole.image.blockCount, kMaxBlocks);
    // ... and a file past the bound is refused, saying how large it is.
    const LoadResult huge =
        LoadFirmware(Write("huge.hex", std::string(kMaxHexFileBytes + 1, '\n')));
    // Read as text, this file would fail on its first blank line with HexFormat. The other error
    // shows that the size is judged before the content.
    EXPECT_EQ(huge.error, LoadError::CannotOpenHex);
    EXPECT_NE(huge.detail.find("at most 1048576"), std::string::npos) << huge.detail;
}

// The texts are compared letter for letter, so "Can not" and "Cannot" have to stay different.
TEST(LoadErrorMessages, AreTheProgramsOwnWording) {
    EXPECT_STREQ(MessageFor(LoadError::CannotOpenHex), "Can not open file");
    EXPECT_STREQ(MessageFor(LoadError::CannotOpenBin), "Cannot open file");
    EXPECT_STREQ(MessageFor(LoadError::HexFormat), "hex file fromat error");
    EXPECT_STREQ(MessageFor(LoadError::BinFormat), "bin file fromat error");
}

}  // namespace
}  // namespace quandor
