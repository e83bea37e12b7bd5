/*
 * Reads the display details of the gathered variables. It first sets up the connection manager,
 * then builds location paths from the root LOCATION table. For each facility that has gathered
 * variables, it reads that facility's vardesc table once and keeps only the rows whose varid the
 * gatherer holds, keyed by facility and varid. A facility that cannot be opened, or whose read
 * throws, is listed in unreachable. If the manager fails, only managerFailed is set.
 */
#include "variables/VariableDetails.h"

#include <exception>
#include <set>

#include "app/EngineContext.h"
#include "common/Text.h"
#include "common/Variant.h"
#include "db/Connection.h"
#include "opsdb/ConnectionManager.h"
#include "opsdb/TargetServices.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

namespace {

std::string textOf(const Variant& v) {
  // Null and empty values both become an empty string.
  return v.isNull() || v.isEmpty() ? std::string() : v.toText();
}

}  // namespace

std::string VariableDisplayName(const std::string& facility, const std::string& number,
                                const std::string& name) {
  // For example, ("WTP1", "12", "Flow") gives "WTP1:12 Flow".
  return facility + ":" + number + " " + name;
}

std::string DecimalsText(const std::string& decplaces) {
  // Only the trimmed text is compared with "9999"; any other value is returned untrimmed.
  return text::trim(decplaces) == "9999" ? "Not Fixed" : decplaces;
}

void LocationPaths::add(const std::string& id, const std::string& name, const std::string& parent,
                        bool parentIsNull) {
  // The id and parent are trimmed so that path lookups match them. A later add with the same id
  // replaces the earlier node.
  m_nodes[text::trim(id)] = Node{name, text::trim(parent), !parentIsNull};
}

std::string LocationPaths::path(const std::string& locationId) const {
  std::string id = text::trim(locationId);
  // The ids "", "0" and "-1" stand for no location and give an empty path.
  if (id.empty() || id == "0" || id == "-1") return {};
  std::vector<std::string> names;
  std::set<std::string> seen;  // a parent chain that loops ends where it repeats
  // If the chain loops from A to B and back to A, the walk stops when A repeats, giving "B\A".
  while (seen.insert(id).second) {
    auto it = m_nodes.find(id);
    // An unknown id stops the walk and keeps the names found so far. An unknown first id gives an
    // empty path.
    if (it == m_nodes.end()) break;
    // Names are inserted at the front so the root comes first, as in "Plant\Basin".
    names.insert(names.begin(), it->second.name);
    if (!it->second.hasParent) break;
    id = it->second.parent;
  }
  return text::join(names, "\\");
}

VariableDetailsResult ReadVariableDetails(const EngineContext& ctx,
                                          const CommonVarGatherer& gatherer) {
  VariableDetailsResult out;
  auto manager = makeConnectionManager(ctx);
  if (!ctx.config || !InitConnectionManager(ctx, *manager)) {
    out.managerFailed = true;
    return out;
  }

  LocationPaths paths;
  try {
    db::Connection root;
    manager->ConfigCnn4VIZEDER(root);
    // If the root connection does not open, the paths stay empty and no error is reported.
    if (root.open()) {
      db::Recordset rs = root.query("Select LOCATION,LOCID,PARENTID FROM LOCATION");
      for (const auto& row : rs.rows())
        paths.add(textOf(row[1]), textOf(row[0]), textOf(row[2]), row[2].isNull());
      root.close();
    }
  } catch (const std::exception&) {
    // Without the location table the paths stay empty; the rest still shows.
  }

  for (const std::string& facility : gatherer.facilityIds()) {
    const std::vector<std::int32_t> ids = gatherer.variablesOf(facility);
    // A facility with no gathered variables is skipped without opening a connection.
    if (ids.empty()) continue;
    const std::set<std::int32_t> wanted(ids.begin(), ids.end());
    try {
      db::Connection cnn;
      manager->ConfigCnn4FACILITY(cnn, facility);
      if (!cnn.open()) {
        out.unreachable.push_back(facility);
        continue;
      }
      // The whole table in one statement: a query per variable would cost a
      // round trip each, which thousands of variables make felt.
      cnn.forEachRow(
          "select varid,varnum,name,locid,vartype,units,decplaces,description,lims_loc,"
          "lims_test,lims_ud1,lims_ud2,lims_ud3 from vardesc",
          {}, [&](const db::Row& row) {
            const Variant id = row.value(0);
            if (id.isNull()) return;
            // Rows with a null varid were skipped just above; the rest are converted to a number
            // and narrowed to a 32-bit id.
            const auto varid = static_cast<std::int32_t>(id.toNumber(0));
            if (!wanted.count(varid)) return;
            VariableDetails d;
            d.number = textOf(row.value(1));
            d.name = textOf(row.value(2));
            d.locationPath = paths.path(textOf(row.value(3)));
            d.type = textOf(row.value(4));
            d.units = textOf(row.value(5));
            d.decimals = DecimalsText(textOf(row.value(6)));
            d.description = textOf(row.value(7));
            d.limsLoc = textOf(row.value(8));
            d.limsTest = textOf(row.value(9));
            d.limsUd1 = textOf(row.value(10));
            d.limsUd2 = textOf(row.value(11));
            d.limsUd3 = textOf(row.value(12));
            // A second row with the same varid overwrites the first.
            out.details[{facility, varid}] = std::move(d);
          });
      cnn.close();
    } catch (const std::exception&) {
      // Details stored before the exception stay in out, even though the facility is also listed
      // as unreachable.
      out.unreachable.push_back(facility);
    }
  }
  return out;
}

}  // namespace tessera
