// Feeds arbitrary bytes to the binary firmware loader: the image is the file
// itself, refused when empty or longer than the image holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "firmware/firmware_loader.h"
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const quandor::LoadResult r = quandor::ReadBin(in);
    if (size == 0) {
        FUZZ_CHECK(r.error == quandor::LoadError::NoData);
    } else if (size > quandor::kImageCapacity) {
        FUZZ_CHECK(r.error == quandor::LoadError::BinFormat);
    } else {
        FUZZ_CHECK(r.Ok());
        FUZZ_CHECK(r.image.fileType == quandor::kFileTypeBin);
        FUZZ_CHECK(r.image.length == size);
        FUZZ_CHECK(std::equal(data, data + size, r.image.data.begin()));
        quandor::fuzz::CheckImage(r.image);
    }
    return 0;
}
