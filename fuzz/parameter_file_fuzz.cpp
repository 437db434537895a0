// Feeds arbitrary bytes to the parameter file: the input is the file, and
// its bytes from 50 on (when there are 68 of them) are the image of the
// connected servo that the file is opened into.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "table/parameter_file.h"

namespace {

using quandor::kParameterFileSize;
using quandor::ServoTable;

// One scratch file per fuzzing process, so that parallel jobs keep apart.
const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("quandor-parameter-fuzz-" + std::to_string(::getpid()) + ".dat");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const quandor::ReadFileResult read = quandor::ReadParameterFile(ScratchFile());
    if (size < kParameterFileSize) {
        FUZZ_CHECK(read.problem == quandor::FileProblem::TooShort && !read.message.empty());
        return 0;
    }
    FUZZ_CHECK(read.Ok());
    FUZZ_CHECK(std::equal(read.bytes.begin(), read.bytes.end(), data));

    // Decoded into an image and encoded again, a file gives back its bytes.
    ServoTable decoded;
    quandor::DecodeSettings(read.bytes, decoded, quandor::kSettingsBlock);
    FUZZ_CHECK(quandor::EncodeSettings(decoded) == read.bytes);

    ServoTable servo = quandor::StartingTable();
    if (size >= kParameterFileSize + quandor::kTableSize)
        std::copy_n(data + kParameterFileSize, quandor::kTableSize, servo.bytes.begin());
    ServoTable table = servo;
    const quandor::FileResult load = quandor::LoadSettings(read.bytes, table);
    const bool family = quandor::SameFamily(read.bytes[2], servo[2]);
    if (!family) {
        // A refused load leaves the table as it was.
        FUZZ_CHECK(load.problem == quandor::FileProblem::WrongFamily);
        FUZZ_CHECK(table.bytes == servo.bytes);
        return 0;
    }
    FUZZ_CHECK(load.Ok());
    // Addresses 0..5 keep describing the connected servo; what lies past the
    // settings is not the file's either.
    FUZZ_CHECK(std::equal(servo.bytes.begin(), servo.bytes.begin() + 6, table.bytes.begin()));
    FUZZ_CHECK(std::equal(servo.bytes.begin() + kParameterFileSize, servo.bytes.end(),
                          table.bytes.begin() + kParameterFileSize));
    // Saving what was loaded and opening it again changes nothing more: the
    // normalisation of showing it is done once.
    ServoTable again = table;
    FUZZ_CHECK(quandor::LoadSettings(quandor::EncodeSettings(table), again).Ok());
    FUZZ_CHECK(again.bytes == table.bytes);
    return 0;
}
