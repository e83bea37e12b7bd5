/*
 * Command-line entry points wrapping the login, the operations lookup and the batch upload. Each
 * returns the underlying success flag and prints a short summary to out.
 */
#include "csvcloud/CloudCli.h"

#include "app/EngineContext.h"
#include "csvcloud/CloudLogin.h"
#include "csvcloud/CloudLookups.h"
#include "csvcloud/CsvUpload.h"

namespace tessera {

bool cloudLoginTest(const EngineContext& ctx, std::ostream& out) {
  CloudLoginResult r = CloudLoginDetailed(ctx, true);
  if (r.ok) {
    out << r.message << '\n';
    return true;
  }
  std::string message = r.message;
  // Line breaks in the message become spaces, so the failure stays on one output line.
  for (char& c : message)
    if (c == '\r' || c == '\n') c = ' ';
  out << "Nimbo login failed: " << message << '\n';
  return false;
}

bool listOperations(const EngineContext& ctx, std::ostream& out) {
  CloudLookupState state;
  if (!LoadOperations(ctx, state)) {
    out << "Unable to load Operations (see the log for the platform's answer)\n";
    return false;
  }
  out << "Tenant " << state.tenantId << ": " << state.names.size() << " operation(s)\n";
  for (size_t i = 0; i < state.names.size(); ++i) {
    // With no configured plant, nothing is marked, even if a reference is empty.
    bool current = !ctx.csv.plantId.empty() && state.references[i] == ctx.csv.plantId;
    out << (current ? "* " : "  ") << state.names[i] << '\t' << state.references[i] << '\n';
  }
  return true;
}

bool uploadFiles(const EngineContext& ctx, const std::vector<std::string>& files,
                 std::ostream& out) {
  bool ok = UploadCsvFiles(ctx, files);
  out << (ok ? "File upload succeeded." : "File upload failed.") << '\n';
  return ok;
}

}  // namespace tessera
