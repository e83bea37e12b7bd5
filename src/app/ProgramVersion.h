#pragma once
// What `--version` prints, the same for both programs: the version the
// collector check compares (Major.Minor.Revision), the build identifier and
// the interface type number (the lu_id of this interface's collectors).
#include <string>
#include <string_view>

namespace tessera {

// "<program> 8.0.2 (build I20261212)\ninterface type 70436\n"
std::string versionText(std::string_view program);

}  // namespace tessera
