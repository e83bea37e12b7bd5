/*
 * Holds the variable records of a run, keyed "FACILITY~varid" with the facility upper-cased, and
 * answers the LIMS match lookups with the matching keys joined by TAB. ReadNorvikTessera fills it:
 * a root connection reads the site symbols first, then each facility's connection reads its
 * variables in batches (one by one when a batch query is refused) and its logbook
 * cross-references. The lookup index is built from all records on the first lookup and dropped
 * whenever records are added or reserved, so loading must finish before lookups are worth making.
 * The case rule is fixed at construction; when ignoring case, LIMS keys are compared upper-cased.
 * Failures are logged and come back as false, an empty result or a record left out.
 */
#include "variables/CommonTypeVar.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Status.h"
#include "opsdb/ConnectionManager.h"
#include "opsdb/TargetServices.h"
#include "opsdb/VarTypeFunctions.h"
#include "variables/CommonVarGatherer.h"
#include "variables/PackedKeyTable.h"

namespace tessera {

namespace {

// Shown in a message box when InitConnectionManager refuses; the read then returns false without
// touching the records.
constexpr const char* kInitFailedMessage = "Unable to init Norvik Tessera Connection Manager";

// A column value that reads as a number: a number, or numeric text.
std::optional<double> numericValue(const Variant& v) {
  // A Null gives no value, so callers read it as absent: allowsymbol then does not turn symbols on
  // and limit_to_list counts as off.
  if (v.isNumber()) return v.number();
  if (v.isText() && text::isNumeric(v.text())) return text::parseNumber(v.text());
  return std::nullopt;
}

std::int16_t toInt16OrThrow(double d) {
  // Rounds half to even before the range check: 32767.4 becomes 32767 and passes, 32767.6 becomes
  // 32768 and throws error 6. A NaN fails the negated test too and throws.
  double r = text::roundHalfEven(d);
  if (!(r >= -32768.0 && r <= 32767.0)) throw NumberedError(6, "Overflow");
  return static_cast<std::int16_t>(r);
}

long errorNumber(const std::exception& e) {
  // The number shown in the activity log lines; exceptions without one get the database layer's
  // generic number.
  if (auto* n = dynamic_cast<const NumberedError*>(&e)) return n->number();
  return db::kGenericErrorNumber;
}

// Parts of `s` between occurrences of `sep`; the whole text when `sep` is
// empty. An empty text is one empty part.
std::vector<std::string_view> splitBy(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  if (sep.empty()) {
    out.push_back(s);
    return out;
  }
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + sep.size();
  }
}

bool traceAt9(const EngineContext& ctx) {
  // True only when a logger exists and its verbosity is 9 or more; without a logger the traces
  // never run.
  return ctx.logger && ctx.logger->Verbosity() >= 9;
}

}  // namespace

// One record with its keys as the comparisons see them (upper-cased when
// ignoring case).
struct CommonTypeVar::Entry {
  // The record map's key as stored ("PLANT~42"), never re-cased; the five LIMS fields below are
  // the normalized copies.
  std::string key;
  std::shared_ptr<CommonTypeVarRec> rec;
  std::string loc, test, ud1, ud2, ud3;
};

namespace {

// Per facility (the key's text before its first "~", compared exactly):
// buckets by location, by (location, test) and, per separator, by
// (location, one part of the test list). A facility's tables are packed on
// their own, so that a run, which matches one facility's results at a time,
// works in a small part of memory.
struct FacilityIndex {
  std::vector<std::uint32_t> all;  // entries in key order (for the traces)
  // byLoc groups entries by location alone; byLocTest by location and test together, the test
  // taken whole.
  PackedKeyTable byLoc, byLocTest;
  // Keyed by the separator text, so each separator a lookup uses gets its own table.
  std::unordered_map<std::string, PackedKeyTable> lists;  // built on first use
};

}  // namespace

struct CommonTypeVar::Index {
  std::vector<Entry> entries;
  std::unordered_map<std::string, FacilityIndex> facilities;
  // The key of a lookup, reused so that a lookup allocates nothing; one per
  // thread, as facilities imported at once look up at the same time.
  static PackedKeyTable::Key& scratch() {
    // Each thread has its own key, so lookups from several threads do not overwrite one another's
    // composed key.
    thread_local PackedKeyTable::Key key;
    return key;
  }
  // Both forms return the thread's single scratch key, valid only until the next compose on the
  // same thread; callers hand it straight to add or find.
  const PackedKeyTable::Key& compose(std::string_view a) { return scratch().clear().part(a); }
  const PackedKeyTable::Key& compose(std::string_view a, std::string_view b) {
    return scratch().clear().part(a).part(b);
  }
  FacilityIndex* facility(std::string_view f) {
    // Compared exactly against the key's facility part, which is upper-cased when added, so
    // callers pass the facility id upper-cased.
    auto it = facilities.find(std::string(f));
    return it == facilities.end() ? nullptr : &it->second;
  }
  const PackedKeyTable& listIndex(FacilityIndex& fi, std::string_view separator) {
    auto found = fi.lists.find(std::string(separator));
    if (found != fi.lists.end()) return found->second;
    // operator[] inserts the empty table that is filled and packed below; later calls with this
    // separator find it cached.
    PackedKeyTable& t = fi.lists[std::string(separator)];
    for (std::uint32_t i : fi.all) {
      const Entry& e = entries[i];
      // A part listed twice matches once: add() keeps one entry per record.
      for (std::string_view part : splitBy(e.test, separator))
        t.add(compose(e.loc, part), e.key, e.ud1, e.ud2, e.ud3);
    }
    // A table is packed only after all its adds, before any find on it.
    t.pack();
    return t;
  }
};

// Only the exact setting "TRUE" turns case-ignoring on; no configuration, any other value, or a
// numbered error while reading it leaves matching case-sensitive.
CommonTypeVar::CommonTypeVar(const EngineContext& ctx) : m_ctx(ctx) {
  try {
    m_ignoreCase = m_ctx.config && m_ctx.config->item(keys::IgnoreCaseDuringMatchEnabled) == "TRUE";
  } catch (const NumberedError& e) {
    m_ctx.writeLog("Reading the case rule for matching failed: " + db::causeOf(e), 1);
    m_ignoreCase = false;
  }
}

CommonTypeVar::CommonTypeVar(const EngineContext& ctx, bool ignoreCase)
    : m_ctx(ctx), m_ignoreCase(ignoreCase) {}

CommonTypeVar::~CommonTypeVar() = default;

// Upper-cases only; it does not trim, so the index keys keep any spaces the target stored.
std::string CommonTypeVar::norm(std::string_view s) const {
  return m_ignoreCase ? text::upper(s) : std::string(s);
}

// --- the set -------------------------------------------------------------------

void CommonTypeVar::ReserveRecords(long totalVariables) {
  // Twice the expected count, at least 1: 0 variables gives 1, 300 gives 600. The index is dropped
  // so the next lookup rebuilds it.
  m_records.setSize(std::max(1L, 2 * totalVariables));
  m_index.reset();
}

bool CommonTypeVar::AddVarRecord(std::shared_ptr<CommonTypeVarRec> record) {
  if (!record) return false;
  try {
    // Facility "plant" with id 42 gives "PLANT~42"; the facility is upper-cased here and in
    // GetVarRecord, so either case finds the record.
    const std::string key = text::upper(record->gFacilID()) + "~" + std::to_string(record->gID());
    // A duplicate key keeps the record already there and returns false.
    if (m_records.exists(key)) return false;
    m_records.add(key, std::move(record));
    // Any added record invalidates the index; it is rebuilt on the next lookup.
    m_index.reset();
    return true;
  } catch (const std::exception& e) {
    m_ctx.writeLog("Adding a variable record failed: " + db::causeOf(e), 1);
    return false;
  }
}

std::shared_ptr<const CommonTypeVarRec> CommonTypeVar::GetVarRecord(std::string_view facilityId,
                                                                    std::int32_t varid) const {
  try {
    // A missing record or a failure both give nullptr; the failure is logged.
    const auto* p = m_records.lookup(text::upper(facilityId) + "~" + std::to_string(varid));
    return p ? *p : nullptr;
  } catch (const std::exception& e) {
    m_ctx.writeLog("Looking up variable " + std::to_string(varid) + " failed: " + db::causeOf(e),
                   1);
    return nullptr;
  }
}

void CommonTypeVar::prepareLookups() const {
  (void)index();
}

CommonTypeVar::Index& CommonTypeVar::index() const {
  // m_index caches the index across const lookups until a record is added or the set is reserved.
  if (m_index) return *m_index;
  auto idx = std::make_unique<Index>();
  idx->entries.reserve(static_cast<size_t>(m_records.count()));
  m_records.forEach([&](const std::string& key, const std::shared_ptr<CommonTypeVarRec>& rec) {
    const CommonTypeVarRec& r = *rec;
    idx->entries.push_back(Entry{key, rec, norm(r.gLimsLocation()), norm(r.gLimsTest()),
                                 norm(r.gLimsUd1()), norm(r.gLimsUd2()), norm(r.gLimsUd3())});
    // The facility part is the key's text before its first "~"; each facility lists its entries'
    // positions in the order forEach gives them.
    idx->facilities[key.substr(0, key.find('~'))].all.push_back(
        static_cast<std::uint32_t>(idx->entries.size() - 1));
  });
  // A second pass, once all entries exist: each facility's two tables are filled and packed on
  // their own.
  for (auto& [facilityPart, fi] : idx->facilities) {
    for (std::uint32_t i : fi.all) {
      const Entry& e = idx->entries[i];
      fi.byLoc.add(idx->compose(e.loc), e.key, e.ud1, e.ud2, e.ud3);
      fi.byLocTest.add(idx->compose(e.loc, e.test), e.key, e.ud1, e.ud2, e.ud3);
    }
    fi.byLoc.pack();
    fi.byLocTest.pack();
  }
  m_index = std::move(idx);
  return *m_index;
}

// --- loading -------------------------------------------------------------------

bool CommonTypeVar::ReadNorvikTessera(const CommonVarGatherer& gatherer,
                                      std::vector<std::string>& logbookIds,
                                      std::vector<std::string>& logbookFacilities,
                                      std::vector<std::string>& logbookXrefs) {
  try {
    std::unique_ptr<ConnectionManager> manager = makeConnectionManager(m_ctx);
    // Without an initialized manager no connection can be configured, so the read stops before
    // touching any record.
    if (!InitConnectionManager(m_ctx, *manager)) {
      m_ctx.msgBox(kInitFailedMessage, kMbOk | kMbIconExclamation);
      return false;
    }
    {
      // The root connection lives only in this block and is closed before any facility is read.
      db::Connection root;
      manager->ConfigCnn4VIZEDER(root);
      if (!root.open()) {
        m_ctx.writeLog("Reading the variables failed: " + text::escapeControl(root.lastErrorText()),
                       1);
        return false;
      }
      // Symbols load before variables because applySymbolRules maps each rule position onto
      // m_siteSymbols.
      if (!loadSiteSymbols(root)) {
        m_ctx.writeLog("Reading the variables failed: the target defines more than " +
                           std::to_string(kMaxSiteSymbols) + " symbols",
                       1);
        return false;
      }
      root.close();
    }

    // Also drops the index, so lookups made after loading see the new records.
    ReserveRecords(gatherer.TotalVariable());
    for (const std::string& facility : gatherer.facilityIds()) {
      db::Connection cnn;
      manager->ConfigCnn4FACILITY(cnn, facility);
      // A facility that cannot be opened ends the whole read with false; records of facilities
      // read before it stay in the set.
      if (!cnn.open()) {
        m_ctx.writeLog("Reading the variables of facility " + facility +
                           " failed: " + text::escapeControl(cnn.lastErrorText()),
                       1);
        return false;
      }
      ExpandFacilityVariables(facility, gatherer.variablesOf(facility), cnn);

      db::Recordset rs = cnn.query("SELECT * from \"SETTINGS\" where Setting like 'LBXREF%'");
      for (; !rs.eof(); rs.moveNext()) {
        const std::string setting = rs["Setting"].toText();
        const std::string value = rs["CurValue"].toText();
        // Settings of fewer than 8 characters and values containing "\CLB:" are skipped. The id is
        // the text after the seventh character: "LBXREF_12" gives "12".
        if (setting.size() < 8 || value.find("\\CLB:") != std::string::npos) continue;
        // The three lists grow in step, so one index gives a logbook's id, facility and
        // cross-reference.
        logbookIds.push_back(setting.substr(7));
        logbookFacilities.push_back(facility);
        logbookXrefs.push_back(value);
      }
      cnn.close();
    }
    return true;
  } catch (const std::exception& e) {
    // Any std::exception, including a symbol whose AllowNumeric overflows a 16-bit number, ends
    // the read with false.
    m_ctx.writeLog("Reading the variables failed: " + db::causeOf(e), 1);
    return false;
  }
}

bool CommonTypeVar::loadSiteSymbols(db::Connection& root) {
  // Rows come in ID order and a symbol's place in this list is its rule position: the first
  // non-Null symbol pairs with symbolrule1.
  m_siteSymbols.clear();
  db::Recordset rs = root.query("SELECT * FROM SYMBOLS ORDER BY ID");
  for (; !rs.eof(); rs.moveNext()) {
    const Variant& symbol = rs["Symbol"];
    // A Null symbol takes no position, so the symbols after it move up one.
    if (symbol.isNull()) continue;
    // Exactly kMaxSiteSymbols symbols are accepted; one more clears the list and fails the load.
    if (static_cast<int>(m_siteSymbols.size()) == kMaxSiteSymbols) {
      m_siteSymbols.clear();
      return false;
    }
    const Variant& allow = rs["AllowNumeric"];
    // The symbol is trimmed and a Null AllowNumeric counts as 0; a value outside the 16-bit range
    // throws from toInt16OrThrow.
    m_siteSymbols.push_back(
        SiteSymbol{text::trim(symbol.toText()),
                   allow.isNull() ? std::int16_t{0} : toInt16OrThrow(allow.toNumber(0))});
  }
  return true;
}

namespace {

// Read both in the batch query and one by one; addVariableRecord reads each column by name, so the
// order does not matter.
constexpr const char* kVariableColumns =
    "varid,varnum,name,vartype,units,decplaces,description,SOURCE_CNN_APPROVAL,lims_loc,"
    "lims_test,lims_ud1,lims_ud2,lims_ud3,allowsymbol,limit_to_list,list";
// Ten rule and factor pairs, one per site symbol position that applySymbolRules reads.
constexpr const char* kSymbolColumns =
    "symbolrule1,symbolrule2,symbolrule3,symbolrule4,symbolrule5,symbolrule6,"
    "symbolrule7,symbolrule8,symbolrule9,symbolrule10,"
    "symbolfactor1,symbolfactor2,symbolfactor3,symbolfactor4,symbolfactor5,symbolfactor6,"
    "symbolfactor7,symbolfactor8,symbolfactor9,symbolfactor10";
// Variables read per query when a facility's variables are read together.
constexpr std::size_t kVariablesPerQuery = 500;

}  // namespace

void CommonTypeVar::ExpandFacilityVariables(const std::string& facility,
                                            const std::vector<std::int32_t>& varids,
                                            db::Connection& cnn) {
  // One query per few hundred variables instead of one or two per
  // variable: a facility of 1,000 variables is read in two round trips.
  // Each variable is then built exactly as when it is read alone, in the
  // gatherer's order; a query the database refuses (an older vardesc
  // without the symbol columns) falls back to reading one by one.
  const std::string prefix = text::upper(facility) + "~";
  std::vector<std::int32_t> wanted;
  // Variables already in the set are not read again; a facility read twice adds nothing.
  for (std::int32_t varid : varids)
    if (!m_records.exists(prefix + std::to_string(varid))) wanted.push_back(varid);
  // 1,201 wanted variables are read in three batches: positions 0 to 499, 500 to 999 and 1,000 to
  // 1,200.
  for (std::size_t first = 0; first < wanted.size(); first += kVariablesPerQuery) {
    const std::size_t last = std::min(wanted.size(), first + kVariablesPerQuery);
    // The ids (read from the target) are bound, one marker each.
    std::string marks;
    std::vector<Variant> ids;
    for (std::size_t i = first; i < last; ++i) {
      marks += marks.empty() ? "?" : ",?";
      ids.emplace_back(wanted[i]);
    }
    std::optional<db::Recordset> rs;
    try {
      rs = cnn.query(std::string("select ") + kVariableColumns + "," + kSymbolColumns +
                         " from vardesc where varid in (" + marks + ")",
                     ids);
    } catch (const std::exception&) {
      // The connection's error state is cleared before falling back, so the one-by-one reads start
      // clean.
      cnn.clearErrors();
    }
    if (!rs) {
      for (std::size_t i = first; i < last; ++i) ExpandVaridToRecord(facility, wanted[i], cnn);
      continue;
    }
    std::unordered_map<std::int32_t, std::size_t> rowOf;
    const auto idColumn = rs->fieldIndex("varid");
    // Without a varid column no row is mapped and the batch adds nothing.
    for (std::size_t r = 0; idColumn && r < rs->rows().size(); ++r) {
      const auto id = numericValue(rs->rows()[r][static_cast<std::size_t>(*idColumn)]);
      if (id) rowOf.emplace(static_cast<std::int32_t>(*id), r);  // the first row of an id
    }
    for (std::size_t i = first; i < last; ++i) {
      const auto found = rowOf.find(wanted[i]);
      if (found == rowOf.end()) continue;  // no such variable: nothing to add, as alone
      // One row with the batch's field names, passed both as the record's row and as its symbol
      // row, so no second query is made per variable.
      const db::Recordset one(rs->fieldNames(), {rs->rows()[found->second]});
      addVariableRecord(facility, wanted[i], one, &one, cnn);
    }
  }
}

void CommonTypeVar::ExpandVaridToRecord(const std::string& facility, std::int32_t varid,
                                        db::Connection& cnn) {
  const std::string id = std::to_string(varid);
  try {
    // Already present: no query. A failure of this check is logged and the variable skipped.
    if (m_records.exists(text::upper(facility) + "~" + id)) return;
  } catch (const std::exception& e) {
    cnn.clearErrors();
    m_ctx.activityLog("Error in Sub ExpandVaridToRecord(VarId = " + id + "): Error " +
                          std::to_string(errorNumber(e)) + "  " + e.what(),
                      0);
    return;
  }
  std::optional<db::Recordset> rs;
  try {
    // This query leaves out the symbol columns; addVariableRecord then reads them in a query of
    // their own when symbols are allowed.
    rs = cnn.query(std::string("select ") + kVariableColumns + " from vardesc where varid=?",
                   {Variant(varid)});
  } catch (const std::exception& e) {
    cnn.clearErrors();
    m_ctx.activityLog("Error in Sub ExpandVaridToRecord(VarId = " + id + "): Error " +
                          std::to_string(errorNumber(e)) + "  " + e.what(),
                      0);
    return;
  }
  // No row for the id means no such variable: nothing is added and nothing logged.
  if (rs->eof()) return;
  addVariableRecord(facility, varid, *rs, nullptr, cnn);
}

void CommonTypeVar::addVariableRecord(const std::string& facility, std::int32_t varid,
                                      const db::Recordset& rs, const db::Recordset* symbols,
                                      db::Connection& cnn) {
  try {
    auto rec = std::make_shared<CommonTypeVarRec>();
    rec->setVartype(rs["vartype"]);
    rec->setId(rs["varid"]);
    rec->setDataApproval(rs["SOURCE_CNN_APPROVAL"]);
    rec->setDecPlaces(rs["decplaces"]);
    rec->setDesc(rs["description"]);
    rec->setFacilID(Variant(facility));
    rec->setName(rs["name"]);
    rec->setNumber(rs["varnum"]);
    rec->setUnits(rs["units"]);
    rec->setLimsLocation(rs["lims_loc"]);
    rec->setLimsTest(rs["lims_test"]);
    rec->setLimsUD1(rs["lims_ud1"]);
    rec->setLimsUD2(rs["lims_ud2"]);
    rec->setLimsUD3(rs["lims_ud3"]);

    // Only -1 turns symbols on: 1, 0, Null or non-numeric text leave them off and load no rules.
    std::optional<double> allow = numericValue(rs["allowsymbol"]);
    if (allow && *allow == -1) {
      rec->setAllowSymbol(true);
      // With a row in hand the rules come from it; otherwise LoadSymbolRules queries them by
      // varid.
      if (symbols)
        applySymbolRules(*rec, *symbols);
      else
        LoadSymbolRules(*rec, varid, cnn);
    } else {
      rec->setAllowSymbol(false);
    }

    // Only text variables can be limited to a list; any nonzero number turns the limit on, and
    // then the list column's text is loaded.
    if (vartype::isText(rec->gVarType())) {
      std::optional<double> limit = numericValue(rs["limit_to_list"]);
      rec->setLimitToLIST(limit && *limit != 0);
      if (rec->gLimitToLIST()) rec->LoadTextListHash(rs["list"].toText());
    } else {
      rec->setLimitToLIST(false);
    }
    // A duplicate key is dropped here without a log line.
    AddVarRecord(std::move(rec));
  } catch (const std::exception& e) {
    cnn.clearErrors();
    // Used by both the batch and the one-by-one path, so a batch failure is logged under this name
    // too.
    m_ctx.activityLog("Error in Sub ExpandVaridToRecord(VarId = " + std::to_string(varid) +
                          "): Error " + std::to_string(errorNumber(e)) + "  " + e.what(),
                      0);
  }
}

void CommonTypeVar::LoadSymbolRules(CommonTypeVarRec& record, std::int32_t varid,
                                    db::Connection& cnn) const {
  try {
    db::Recordset rs = cnn.query(
        std::string("select ") + kSymbolColumns + " from vardesc where varid=?", {Variant(varid)});
    // No row gives no rules; the record keeps symbols allowed with none added.
    if (rs.eof()) return;
    applySymbolRules(record, rs);
  } catch (const std::exception& e) {
    m_ctx.writeLog("Reading the symbol rules of variable " + std::to_string(varid) +
                       " failed: " + db::causeOf(e),
                   1);
    cnn.clearErrors();
  }
}

void CommonTypeVar::applySymbolRules(CommonTypeVarRec& record, const db::Recordset& rs) const {
  // A rule that cannot be read ends the rules; those before it stay.
  try {
    // Each rule is converted before its position is checked, so a rule out of the 16-bit range
    // ends the loop even where no site symbol exists.
    for (int i = 1; i <= 10; ++i) {
      std::optional<double> r = numericValue(rs["symbolrule" + std::to_string(i)]);
      std::optional<double> f = numericValue(rs["symbolfactor" + std::to_string(i)]);
      // A missing rule counts as 1 and a missing factor as 0.
      const std::int16_t rule = r ? toInt16OrThrow(*r) : std::int16_t{1};
      const double factor = f ? *f : 0;
      // Positions past the loaded site symbols add nothing: with 3 symbols, rules 4 to 10 are
      // skipped.
      if (i > static_cast<int>(m_siteSymbols.size())) continue;
      const SiteSymbol& site = m_siteSymbols[static_cast<size_t>(i - 1)];
      // A symbol may stand before a number when its AllowNumeric equals 1.
      // Tables written by the client's own tools store that yes as -1, so
      // -1 counts too; 0, Null and any other number do not.
      const bool allowsNumber = site.allowNumeric == 1 || site.allowNumeric == -1;
      // With site symbols "<" and ">" and rule1 2, factor1 0.5, "<" is added with rule 2 and
      // factor 0.5.
      if (!site.symbol.empty()) record.AddSymbol(site.symbol, allowsNumber, rule, factor);
    }
  } catch (const std::exception& e) {
    m_ctx.writeLog("Reading the symbol rules of variable " + std::to_string(record.gID()) +
                       " failed: " + db::causeOf(e),
                   1);
  }
}

// --- lookups -------------------------------------------------------------------

namespace {

template <class F>
std::string guarded(const EngineContext& ctx, const char* name, F&& body) {
  try {
    // Any std::exception is logged at level 0 with its number, and the empty result reads the same
    // as no match.
    return body();
  } catch (const std::exception& e) {
    ctx.writeLog(
        std::string("Error in ") + name + ":" + std::to_string(errorNumber(e)) + " - " + e.what(),
        0);
    return {};
  }
}

// The bucket's entries that pass `keep`, joined by TAB.
template <class Keep>
std::string filtered(const PackedKeyTable::Bucket& b, Keep&& keep) {
  std::string out;
  // Kept keys come in the bucket's order; an empty result means none passed.
  b.forEach([&](const PackedKeyTable::Entry& e) {
    if (!keep(e)) return;
    if (!out.empty()) out += '\t';
    out += e.key;
  });
  return out;
}

}  // namespace

std::string CommonTypeVar::GetVarFromLoc(std::string_view facility,
                                         std::string_view location) const {
  return guarded(m_ctx, "GetVarFromLoc", [&] {
    Index& idx = index();
    FacilityIndex* fi = idx.facility(facility);
    // A facility with no records gives an empty result without logging.
    if (!fi) return std::string();
    return std::string(fi->byLoc.find(idx.compose(norm(location))).joined());
  });
}

std::string CommonTypeVar::GetVarFromLocTest(std::string_view facility, std::string_view location,
                                             std::string_view test) const {
  return guarded(m_ctx, "GetVarFromLocTest", [&] {
    Index& idx = index();
    FacilityIndex* fi = idx.facility(facility);
    if (!fi) return std::string();
    // Only when ignoring case are location and test trimmed and upper-cased; when matching case
    // they are compared exactly as given.
    const std::string loc =
        m_ignoreCase ? text::upper(text::trim(location)) : std::string(location);
    const std::string tst = m_ignoreCase ? text::upper(text::trim(test)) : std::string(test);
    return std::string(fi->byLocTest.find(idx.compose(loc, tst)).joined());
  });
}

// Location and test from the list index; UD1 compared when `ud1` is given.
std::string CommonTypeVar::listLookup(const char* name, std::string_view facility,
                                      std::string_view location, std::string_view test,
                                      const std::string* ud1, std::string_view separator,
                                      bool traceEachVariable) const {
  return guarded(m_ctx, name, [&] {
    Index& idx = index();
    FacilityIndex* fi = idx.facility(facility);
    if (!fi) return std::string();
    // The trace lists every target location and test of the facility; only the L lookup passes
    // true for it.
    if (traceEachVariable && traceAt9(m_ctx))
      for (std::uint32_t i : fi->all) {
        const CommonTypeVarRec& r = *idx.entries[i].rec;
        m_ctx.writeLog("TargetLIMSLOC=" + r.gLimsLocation() + "  TargetLimsTest=" + r.gLimsTest(),
                       9);
      }
    // A record is found under each part of its own test list: test "PH;COND" with separator ";"
    // matches a lookup of test "PH" or "COND". The looked-up test itself is not split.
    const PackedKeyTable::Bucket b =
        idx.listIndex(*fi, separator).find(idx.compose(norm(location), norm(test)));
    // Without a UD1 every record of the bucket matches.
    if (!ud1) return std::string(b.joined());
    const std::string u1 = norm(*ud1);
    return filtered(b, [&](const PackedKeyTable::Entry& item) { return item.ud1 == u1; });
  });
}

std::string CommonTypeVar::GetVarFromLocTestL(std::string_view facility, std::string_view location,
                                              std::string_view test,
                                              std::string_view separator) const {
  return listLookup("GetVarFromLocTestL", facility, location, test, nullptr, separator, true);
}

std::string CommonTypeVar::GetVarFromLocTestLud1(std::string_view facility,
                                                 std::string_view location, std::string_view test,
                                                 std::string_view ud1,
                                                 std::string_view separator) const {
  const std::string given(ud1);
  // An empty UD1 means no UD1 filter here, unlike GetVarFromLocTestUd1, where an empty UD1 matches
  // only records with an empty UD1.
  return listLookup("GetVarFromLocTestLud1", facility, location, test,
                    given.empty() ? nullptr : &given, separator, false);
}

std::string CommonTypeVar::GetVarFromLocTestUd1(std::string_view facility,
                                                std::string_view location, std::string_view test,
                                                std::string_view ud1) const {
  return guarded(m_ctx, "GetVarFromLocTestUd1", [&] {
    Index& idx = index();
    const std::string u1 = norm(ud1);
    FacilityIndex* fi = idx.facility(facility);
    if (!fi) return std::string();
    // Narrowed by location and test, then only records whose normalized UD1 equals the given one
    // are kept.
    return filtered(fi->byLocTest.find(idx.compose(norm(location), norm(test))),
                    [&](const PackedKeyTable::Entry& item) { return item.ud1 == u1; });
  });
}

std::string CommonTypeVar::GetVarFromLocTestUd2(std::string_view facility,
                                                std::string_view location, std::string_view test,
                                                std::string_view ud2) const {
  return guarded(m_ctx, "GetVarFromLocTestUd2", [&] {
    Index& idx = index();
    const std::string u2 = norm(ud2);
    FacilityIndex* fi = idx.facility(facility);
    if (!fi) return std::string();
    // As the UD1 lookup, but comparing UD2; UD1 is not looked at.
    return filtered(fi->byLocTest.find(idx.compose(norm(location), norm(test))),
                    [&](const PackedKeyTable::Entry& item) { return item.ud2 == u2; });
  });
}

std::string CommonTypeVar::GetVarFromLocTestUd1Ud2(std::string_view facility,
                                                   std::string_view location, std::string_view test,
                                                   std::string_view ud1,
                                                   std::string_view ud2) const {
  return guarded(m_ctx, "GetVarFromLocTestUd1Ud2", [&] {
    // The call's own arguments are logged at level 9 before any lookup.
    m_ctx.activityLog("GetVarFromLocTestUD1UD2: LimsLoc='" + std::string(location) +
                          "' LimsTest='" + std::string(test) + "' LimsUD1='" + std::string(ud1) +
                          "' LimsUD2='" + std::string(ud2) + "'",
                      9);
    Index& idx = index();
    const std::string loc = norm(location), tst = norm(test), u1 = norm(ud1), u2 = norm(ud2);
    // When traced, the whole facility is scanned in entry order and every comparison is logged;
    // the keys found are those the table path finds.
    if (traceAt9(m_ctx)) {
      // The trace shows every comparison, so walk the whole facility.
      const char* mode = m_ignoreCase ? "GetVarFromLocTestUD1UD2, IgnoreCase Compare to myRec: "
                                      : "GetVarFromLocTestUD1UD2, MatchCase Compare to myRec: ";
      std::string out;
      const FacilityIndex* fi = idx.facility(facility);
      if (!fi) return out;
      for (std::uint32_t i : fi->all) {
        const Entry& e = idx.entries[i];
        const CommonTypeVarRec& r = *e.rec;
        m_ctx.activityLog(std::string(mode) + "LimsLoc='" + r.gLimsLocation() + "' LimsTest='" +
                              r.gLimsTest() + "' LimsUD1='" + r.gLimsUd1() + "' LimsUD2='" +
                              r.gLimsUd2() + "'",
                          9);
        if (e.loc == loc && e.test == tst && e.ud1 == u1 && e.ud2 == u2) {
          m_ctx.activityLog("Match Found, adding ResultString", 9);
          if (!out.empty()) out += '\t';
          out += e.key;
        }
      }
      return out;
    }
    FacilityIndex* fi = idx.facility(facility);
    if (!fi) return std::string();
    return filtered(
        fi->byLocTest.find(idx.compose(loc, tst)),
        [&](const PackedKeyTable::Entry& item) { return item.ud1 == u1 && item.ud2 == u2; });
  });
}

std::string CommonTypeVar::GetVarFromLocTestUd1Ud2Ud3(std::string_view facility,
                                                      std::string_view location,
                                                      std::string_view test, std::string_view ud1,
                                                      std::string_view ud2,
                                                      std::string_view ud3) const {
  return guarded(m_ctx, "GetVarFromLocTestUd1Ud2Ud3", [&] {
    Index& idx = index();
    const std::string u1 = norm(ud1), u2 = norm(ud2), u3 = norm(ud3);
    FacilityIndex* fi = idx.facility(facility);
    if (!fi) return std::string();
    // All three of UD1, UD2 and UD3 must equal the normalized values given; an empty one matches
    // only records where it is empty too.
    return filtered(fi->byLocTest.find(idx.compose(norm(location), norm(test))),
                    [&](const PackedKeyTable::Entry& item) {
                      return item.ud1 == u1 && item.ud2 == u2 && item.ud3 == u3;
                    });
  });
}

}  // namespace tessera
