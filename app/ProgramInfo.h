#pragma once

// "--version" and "--help": answered on standard output before any window or display is needed,
// so that an administrator (or a package's check) can ask a workstation's program.

#include <optional>

namespace vesk {

// When the first parameter asks for the version or the help, prints it and gives the exit code;
// otherwise nothing happens and the start goes on.
std::optional<int> answerInfoSwitch(int argc, char** argv);

} // namespace vesk
