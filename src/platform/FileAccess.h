#pragma once
// Opening files the way the program's own files must be opened: never
// through a symbolic link planted at a predictable name, and never readable
// by others than the owner and the group that may read them. Implemented
// once per platform (posix/ today). None of these raise; a failure returns
// nullptr with errno set.
#include <cstdio>
#include <filesystem>

namespace tessera::platform {

enum class OpenMode { Append, Truncate };

// Opens `file` for writing without following a symbolic link at its last
// component (a link there makes the open fail with ELOOP). A missing file
// is created with `createMode` (before the umask).
std::FILE* openNoFollow(const std::filesystem::path& file, OpenMode mode, unsigned createMode);

// Creates `file`, which must not exist yet, for writing: readable and
// writable by its owner and readable by the group of the folder it is in,
// so that an installation's group of operators can read it. When the file
// cannot be given that group it stays readable by its owner only. Never
// readable by others.
std::FILE* createForFolderGroup(const std::filesystem::path& file);

// Creates the folder (and its parents) when missing; a folder it creates
// is open to its owner and group only (0750).
void createGroupFolder(const std::filesystem::path& folder);

}  // namespace tessera::platform
