#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quandor {

// The rules every front end applies to the files a user names, before
// anything is read, written or sent.

// A name as the user gave it (UTF-8), checked before it becomes a path: an
// empty name names no file, and a NUL would cut the name short where the
// system takes it, so that another file than the one named is read or
// written. The reason ("needs a file name", "holds a NUL byte"), or nothing.
std::optional<std::string> ProblemWithFileName(const std::string& name);

// A file an operation names: the name the user gave it ("--out", "FILE",
// "backup=", "state="), its path and what it is ("the firmware file").
struct NamedFile {
    std::string role;
    std::string path;  // UTF-8; "" names none
    std::string what = {};
};

// An output that is one of the inputs under any name (a link, a "..", a
// second hard link), which writing would destroy before it is read, or
// would be written over afterwards (the simulator's state file, saved when
// the run ends). The reason, naming both, or nothing. An output that does
// not exist yet is no input.
std::optional<std::string> OutputReplacesInput(const std::vector<NamedFile>& outputs,
                                               const std::vector<NamedFile>& inputs);

}  // namespace quandor
