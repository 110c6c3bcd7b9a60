/*
 * Feeds a text file to a callback line by line, setting error only when the file cannot be opened,
 * so a callback that answers false fills it itself.
 */
#include "testsupport/line_file.h"

#include <fstream>

namespace testsupport {

bool ForEachLine(const std::string& path, const std::function<bool(const std::string& line)>& take,
                 std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(file, line)) {
    if (!take(line)) return false;
  }
  return true;
}

}  // namespace testsupport
