#pragma once
// `tessera-lims-cli definition upload PACKAGE.zip [--test]`: the upload of
// the window's Utilities menu without a window. Activity lines go where
// the process sends them; what was (or with --test would be) stored goes
// to `out`; a failure's message and its cause go to `err`.
#include <iosfwd>
#include <string>

namespace tessera {

class EngineContext;

// 0 when the package was stored (or, testing, is fit to be), 1 otherwise.
int runDefinitionUpload(const EngineContext& ctx, const std::string& packagePath, bool testOnly,
                        std::ostream& out, std::ostream& err);

}  // namespace tessera
