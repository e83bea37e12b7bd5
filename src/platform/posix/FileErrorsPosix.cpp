#include <cerrno>
#include <cstring>

#include "platform/FileErrors.h"

namespace tessera::platform {

std::string fileErrorText(int err) {
  long number;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      number = 76;  // path not found
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      number = 70;  // permission denied
      break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      number = 61;  // disk full
      break;
    case EISDIR:
      number = 75;  // path/file access error
      break;
    default:
      number = 57;  // device I/O error
      break;
  }
  return std::to_string(number) + " - " + std::strerror(err);
}

}  // namespace tessera::platform
