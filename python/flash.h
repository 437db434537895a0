#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "firmware/firmware_image.h"
#include "python/adapter.h"

namespace quandor::python {

namespace py = pybind11;

// A firmware file, loaded and checked.
struct Firmware {
    std::string path;
    FirmwareImage image;
    std::string Type() const { return image.fileType == kFileTypeBin ? "bin" : "hex"; }
};

// With Adapter.flash() and load_firmware().
void BindFlash(py::module_& module, AdapterClass& adapter);

}  // namespace quandor::python
