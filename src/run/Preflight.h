#pragma once
// A preflight of an installation, for operators setting it up without a
// window: configuration, target connection, collector, the facilities'
// connections and the LIMS source connection. Writes one line per check
// ("OK   ..." or "FAIL ...") and answers whether all passed. Nothing is
// written to any database.
#include <ostream>

namespace tessera {

bool runPreflight(std::ostream& out);

}  // namespace tessera
