#pragma once
// The `config` commands of tessera-lims-cli over a read configuration:
//
//   config get KEY [--show-secret]   the value; a secret is masked unless asked,
//                                    then shown as it was given (the upload
//                                    password unscrambled)
//   config set KEY VALUE             checked against the catalogue's type and
//                                    range before anything is stored; the
//                                    configuration password needs 5 characters
//                                    and is stored as its salted hash, and
//                                    protection needs a password of its own
//   config list [--show-secret]      every key with its value and default
//                                    (secret defaults always masked)
//
// On a password-protected configuration `set` and `--show-secret` ask for
// the configuration password (terminal without echo, or the first line of
// standard input) and do nothing without it (exit status 1).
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
int configList(const KELConfiguration& cfg, bool showSecret, std::ostream& out, std::ostream& err);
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
