// The stand-ins' script and value files: a text file read a line at a time.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Hands each line of the file (without its LF) to take, stopping at the first false. False, with
// "cannot read <path>" in error for a file that cannot be opened, or take's own error.
bool ForEachLine(const std::string& path, const std::function<bool(const std::string& line)>& take,
                 std::string& error);

}  // namespace testsupport
