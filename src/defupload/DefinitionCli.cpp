/*
 * Runs the upload without a window. The chooser answers the given path, the stored or
 * would-be-stored lines go to `out`, and a failure's message goes to `err` on one line, with its
 * detail when that differs.
 */
#include "defupload/DefinitionCli.h"

#include <ostream>

#include "common/Text.h"
#include "defupload/CommonDefUpload.h"

namespace tessera {

int runDefinitionUpload(const EngineContext& ctx, const std::string& packagePath, bool testOnly,
                        std::ostream& out, std::ostream& err) {
  CommonDefUpload upload(ctx);
  upload.setTestOnly(testOnly);
  upload.setPackageChooser([&](const std::string&) { return packagePath; });
  const bool ok = upload.UploadCurrentDefinition();
  const UploadReport& r = upload.report();
  if (testOnly && !r.lines.empty()) {
    out << "Would store:\n";
    for (const auto& line : r.lines) out << "  " << line << '\n';
  }
  if (ok) {
    if (!testOnly && r.helpFileId && r.browserFileId)
      out << "Stored: help.chm as FILES ID " << *r.helpFileId << ", browser.exe as FILES ID "
          << *r.browserFileId << '\n';
    return 0;
  }
  err << "tessera-lims-cli: " << text::replaceAll(r.message, "\r\n", " ") << '\n';
  // This adds a line only when the detail says more than the message, as for a connection failure
  // whose detail is the error text.
  if (!r.detail.empty() && r.detail != r.message) err << "tessera-lims-cli: " << r.detail << '\n';
  return 1;
}

}  // namespace tessera
