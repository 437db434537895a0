// Feeds arbitrary bytes to the Intel HEX loader as a whole file: line
// splitting, every record type, the end record and the image bounds.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "firmware/firmware_loader.h"
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const quandor::LoadResult r = quandor::ReadHex(in);
    if (r.Ok()) {
        FUZZ_CHECK(r.image.fileType == quandor::kFileTypeHex);
        quandor::fuzz::CheckImage(r.image);
    } else {
        FUZZ_CHECK(r.error == quandor::LoadError::HexFormat ||
                   r.error == quandor::LoadError::NoData);
        FUZZ_CHECK(r.error != quandor::LoadError::HexFormat || !r.detail.empty());
    }
    return 0;
}
