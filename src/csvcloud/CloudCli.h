#pragma once
// What the command line tool offers an operator to set up and check the
// upload without a window. Each uses the CSV settings cache that start-up
// filled (address, user, password, plant) and writes a short, human
// readable outcome to `out`; the detail (boxes, platform answers) goes to
// the log as everywhere else. None prints the password or the token.
#include <ostream>
#include <string>
#include <vector>

namespace tessera {

class EngineContext;

// Logs in once. Success: "Successfully connected and logged into Nimbo".
bool cloudLoginTest(const EngineContext& ctx, std::ostream& out);
// Loads the operations of the account's tenant and prints one line per
// operation: name, TAB, reference; the current plant is marked with "*".
bool listOperations(const EngineContext& ctx, std::ostream& out);
// Uploads the files (one login) to the configured plant and prints
// "File upload succeeded." or "File upload failed.".
bool uploadFiles(const EngineContext& ctx, const std::vector<std::string>& files,
                 std::ostream& out);

}  // namespace tessera
