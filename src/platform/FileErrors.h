#pragma once
// A failed file call's error as the numbered text the CSV output reports:
// the classic file error number, " - " and the system's own text, for
// example "76 - No such file or directory". Implemented once per platform
// (posix/ today: `systemError` is an errno value).
//
//   no such file or folder on the path     76  path not found
//   no permission, a read-only file system 70  permission denied
//   no space left, a quota exceeded        61  disk full
//   a folder where a file was expected     75  path/file access error
//   anything else                          57  device I/O error
#include <string>

namespace tessera::platform {

std::string fileErrorText(int systemError);

}  // namespace tessera::platform
