#pragma once
// The details of gathered variables as the variable picker shows them:
// the vardesc columns of each variable, its location path and the name by
// which the run's log lines call it ("WTP1:104 Finished Free Chlorine").
//
//   auto details = ReadVariableDetails(gatherer);   // off the window's thread
//   const VariableDetails* d = details.find("WTP1", 1004);
//
// Cost: one vardesc query per facility (over that facility's connection)
// and one LOCATION query over the root connection, whatever the number of
// variables, so that thousands of variables load in moments.
//
// Failure: nothing here throws. A facility whose connection cannot be made
// or whose query fails keeps its rows without details and is named in
// `unreachable`; when the connection manager cannot be set up from the
// configuration, `managerFailed` is set and no details are read.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessera {

class CommonVarGatherer;
class EngineContext;

struct VariableDetails {
  std::string number;        // varnum
  std::string name;          // name
  std::string locationPath;  // LOCATION names from the top down, joined by "\"
  std::string type;          // vartype
  std::string units;
  std::string decimals;  // decplaces; "Not Fixed" for 9999
  std::string description;
  std::string limsLoc, limsTest, limsUd1, limsUd2, limsUd3;
};

struct VariableDetailsResult {
  std::map<std::pair<std::string, std::int32_t>, VariableDetails> details;
  std::vector<std::string> unreachable;
  bool managerFailed = false;

  const VariableDetails* find(const std::string& facility, std::int32_t varid) const {
    auto it = details.find({facility, varid});
    return it == details.end() ? nullptr : &it->second;
  }
};

// "WTP1:104 Finished Free Chlorine": facility id, ":", number and name, as
// the run's write lines name a variable.
std::string VariableDisplayName(const std::string& facility, const std::string& number,
                                const std::string& name);

// Decimal places as shown: "Not Fixed" for 9999, else the stored text.
std::string DecimalsText(const std::string& decplaces);

// Location paths of a whole LOCATION table, given as (id, name, parent id)
// rows: the names from the top of an id's parent chain down to it, joined
// with "\". Ids "0", "-1" and "" give ""; an unknown id ends its chain.
class LocationPaths {
 public:
  void add(const std::string& id, const std::string& name, const std::string& parent,
           bool parentIsNull);
  std::string path(const std::string& id) const;

 private:
  struct Node {
    std::string name, parent;
    bool hasParent = false;
  };
  std::map<std::string, Node> m_nodes;
};

VariableDetailsResult ReadVariableDetails(const EngineContext& ctx,
                                          const CommonVarGatherer& gatherer);

}  // namespace tessera
