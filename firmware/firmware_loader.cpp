#include "firmware/firmware_loader.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>
#include <system_error>

#include "common/read_file.h"
#include "common/utf8_path.h"
#include "firmware/hex_parser.h"

namespace quandor {

namespace {

std::string LowerExtension(const std::filesystem::path& path) {
    // Through UTF-8: a name outside the code page has no narrow form on Windows.
    const std::string name = Utf8FromPath(path.filename());
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

LoadResult Failed(LoadError error, std::string detail = {}) {
    LoadResult r;
    r.error = error;
    r.detail = std::move(detail);
    return r;
}

// Lines end with LF or CR LF; a line end at the very end of the file does not
// start another line. A line longer than any record is cut off there, so a
// file that is not HEX at all is never read into memory whole.
bool ReadLine(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buf = in.rdbuf();
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    while (c != std::char_traits<char>::eof() && c != '\n') {
        if (line.size() <= HexParser::kMaxLineLength) line.push_back(static_cast<char>(c));
        c = buf->sbumpc();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

LoadResult ReadHex(std::istream& in) {
    LoadResult result;
    HexParser parser(result.image);
    std::string line;
    int lineNumber = 0;
    while (ReadLine(in, line)) {
        ++lineNumber;
        if (!parser.ParseHexLine(line))
            return Failed(LoadError::HexFormat,
                          "line " + std::to_string(lineNumber) + ": " + parser.Error());
    }
    if (in.bad()) return Failed(LoadError::CannotOpenHex);
    if (result.image.length == 0) return Failed(LoadError::NoData);
    // Without the end record the file was cut short: flashing the part that
    // arrived would leave the servo with broken firmware.
    if (!parser.SawEnd()) return Failed(LoadError::HexFormat, "no end record (type 01)");
    result.image.fileType = kFileTypeHex;
    result.image.CountBlocks();
    return result;
}

LoadResult ReadBin(std::istream& in) {
    LoadResult result;
    // One byte more than the image holds tells a file that is too long.
    std::string bytes(kImageCapacity + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return Failed(LoadError::CannotOpenBin);
    const auto size = static_cast<std::size_t>(in.gcount());
    if (size > kImageCapacity)
        return Failed(LoadError::BinFormat,
                      "longer than " + std::to_string(kImageCapacity) + " bytes");
    if (size == 0) return Failed(LoadError::NoData);
    std::copy_n(bytes.begin(), size, result.image.data.begin());
    result.image.length = static_cast<std::uint16_t>(size);
    result.image.fileType = kFileTypeBin;
    result.image.CountBlocks();
    return result;
}

const char* MessageFor(LoadError error) {
    switch (error) {
        case LoadError::None:
            return "";
        case LoadError::UnknownType:
            return "Unknown firmware file type: choose a .hex or .bin file";
        case LoadError::CannotOpenHex:
            return "Can not open file";
        case LoadError::CannotOpenBin:
            return "Cannot open file";
        case LoadError::HexFormat:
            return "hex file fromat error";
        case LoadError::BinFormat:
            return "bin file fromat error";
        case LoadError::NoData:
            return "The file holds no firmware data";
    }
    return "";
}

LoadResult LoadFirmware(const std::filesystem::path& path) {
    const std::string ext = LowerExtension(path);
    if (ext != "hex" && ext != "bin") return Failed(LoadError::UnknownType);
    const bool hex = ext == "hex";
    const LoadError cannotOpen = hex ? LoadError::CannotOpenHex : LoadError::CannotOpenBin;
    // Only a regular file, read without waiting and within a bound: a FIFO
    // with no writer or /dev/zero would otherwise hold the window for good.
    const FileRead file = ReadRegularFile(path, hex ? kMaxHexFileBytes : kImageCapacity,
                                          hex ? "a HEX firmware file" : "a binary firmware image");
    if (file.missing)
        return Failed(cannotOpen,
                      std::make_error_code(std::errc::no_such_file_or_directory).message());
    if (file.tooLarge && !hex)
        return Failed(LoadError::BinFormat,
                      "longer than " + std::to_string(kImageCapacity) + " bytes");
    if (!file.Ok()) return Failed(cannotOpen, file.why);
    std::istringstream in(file.text, std::ios::binary);
    return hex ? ReadHex(in) : ReadBin(in);
}

}  // namespace quandor
