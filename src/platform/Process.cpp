/*
 * Joins arguments into one command-line text, quoting each one that needs it.
 */
#include "platform/Process.h"

namespace tessera::platform {

namespace {

std::string quoteIfNeeded(const std::string& arg) {
  // An empty argument is quoted too, giving "".
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    // Each inner double quote is doubled, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string joinCommandLine(const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ' ';
    text += quoteIfNeeded(args[i]);
  }
  return text;
}

}  // namespace tessera::platform
