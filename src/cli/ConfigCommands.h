#pragma once
// The `config` commands of tessera-lims-cli over a read configuration:
//
//   config get KEY [--show-secret]   the value; a secret is masked unless asked
//   config set KEY VALUE             checked against the catalogue's type and
//                                    range before anything is stored
//   config list [--show-secret]      every key with its value and default
//   config describe KEY              type, default, range, meaning
//   config init                      writes the default file, nothing else
//
// Each returns its exit status (CliExit.h): 2 for an unknown key or a
// refused value, with the rule on `err`; the file is then untouched.
#include <filesystem>
#include <ostream>
#include <string>

namespace tessera {
class KELConfiguration;
}

namespace tessera::cli {

int configGet(const KELConfiguration& cfg, const std::string& key, bool showSecret,
              std::ostream& out, std::ostream& err);
int configSet(KELConfiguration& cfg, const std::string& key, const std::string& value,
              std::ostream& err);
int configList(const KELConfiguration& cfg, bool showSecret, std::ostream& out);
int configDescribe(const KELConfiguration& cfg, const std::string& key, std::ostream& out,
                   std::ostream& err);

// Writes the default configuration to `file`; refuses (1) when it exists,
// and (2) when its folder does not exist. Needs no configuration read.
int configInit(const std::filesystem::path& file, std::ostream& out, std::ostream& err);

// The refusal when a configuration named explicitly does not exist: the
// file given with --config (`configOption`, empty when none), or the
// folder named by TESSERA_LIMS_HOME (`home`, empty when unset). Empty when
// both exist (or were not named). The text says how to create them.
std::string missingConfigurationProblem(const std::string& configOption, const std::string& home);

}  // namespace tessera::cli
