#pragma once

namespace tessera::testsupport {
// Exit status of a test binary that ran tests but skipped every one of them.
inline constexpr int kSkippedExitCode = 77;
}  // namespace tessera::testsupport
