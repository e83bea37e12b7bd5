/*
 * Builds the version text from ApplicationFacts, so it follows the entry point's version and build
 * constants.
 */
#include "app/ProgramVersion.h"

#include "app/ProgramEntryPoint.h"

namespace tessera {

std::string versionText(std::string_view program) {
  return std::string(program) + " " + ApplicationFacts::version() + " (build " +
         ApplicationFacts::buildId() + ")\ninterface type " + ApplicationFacts::kProductName + "\n";
}

}  // namespace tessera
