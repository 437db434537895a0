#pragma once

#include <string>
#include <vector>

namespace quandor::python {

// A file that a call reads, and what it is: "the firmware file".
struct InputFile {
    std::string path;
    std::string what;
};

// Refuses (UsageError, before anything is written) an output that is one of
// the call's inputs or the state file of a simulator open in this process,
// under any name: the state would be saved over it at close(), or the call
// would destroy what it reads.
void RefuseOverwriting(const char* name, const std::string& output,
                       const std::vector<InputFile>& inputs);

}  // namespace quandor::python
