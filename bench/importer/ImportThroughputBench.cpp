// End-to-end import throughput: the whole `tessera-lims-cli import` process
// as a user runs it (start-up, configuration, gathering, LIMS load,
// matching, seeks and writes, log and activity lines, the run ledger) over
// a generated data set, against a raw ODBC loop that makes only the seek
// and write procedure calls for the same values, one prepared statement
// each and one connection per facility (the protocol's limit), in rounds
// that alternate the two in one cluster, in values per second, with the
// CPU time and peak memory of each.
//
// The data set, made in a scratch part of the test cluster and removed at
// the end: 5 facility databases (BNCH<pid>F1..F5) with 1,000 variables
// each (mixed increments: day, 4 hours, hour, 30, 15, 5 and 1 minutes),
// linked to a scratch collector of the root database; an SQLite LIMS with
// 100,000 results by default (one day, 20 samples of each of 100 locations
// per facility, 10 tests each) that match them. Every facility's load reads
// all 100,000 and writes its 20,000; the variables of a day or of four
// hours get several values in the day, each written over the one before.
//
// Usage: import_throughput_bench [ROUNDS] [--days N] [--per-day N] [--engine]
//                                [--parallel N] [--no-ledger] [--ledger-cost]
//   ROUNDS    rounds of the alternating measurement (default 5)
//   --days N  days of LIMS results (default 1)
//   --per-day N  samples of each location a day (default 20, at most 20;
//             4 makes a quick run of a fifth of the size)
//   --engine  also time the import engine inside this process (CommonImport
//             without process start-up, configuration and gathering)
//   --parallel N  also time the command with OPTIONS\PERFORMANCE\PARALLEL_FACILITIES
//             N (its values must equal the sequential command's)
//   --no-ledger  the command without the run ledger (its file made
//             unopenable) in place of the one writing it
//   --ledger-cost  also time the command without the run ledger, next to
//             the one writing it (the ledger's share of the run)
//   --wrap CMD  instead: run the command once under CMD (a profiler, e.g.
//             "valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.out")
//   --wrap-raw CMD  with --wrap: then the raw loop once under CMD, replaying
//             the command's writes (the floor the command is measured against)
//   cluster from TESSERA_TEST_STATE/cluster.env (testdb/cluster start DIR);
//   the superuser of cluster.env creates and drops the scratch objects.
//
// The command runs with LOG_VERBOSITY 0 in a home of its own, its standard
// output going to a file, and with the run ledger in its home, kept from
// round to round as a user's. Each phase starts from empty data tables.
// The raw phase replays, in their order, the writes that the last run of
// the command reported on its standard output ("Wrote Data" lines, with
// the status its rows were left with), read before its clock starts: per
// value one prepared seek and one prepared write on the facility's
// connection, with the parameters the facility writer binds; its clock
// includes connecting.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ImportBenchContext.h"
#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Odbc.h"
#include "importer/CommonImport.h"
#include "importer/CommonLastRun.h"
#include "support/BenchSupport.h"
#include "support/EngineTestContext.h"
#include "support/TestSupport.h"
#include "variables/CommonVarGatherer.h"

using namespace tessera;

namespace {

using bench::median;

constexpr int kFacilities = 5;
constexpr int kLocations = 100;  // per facility
constexpr int kTests = 10;
int kDays = 1;     // --days
int kPerDay = 20;  // --per-day
const char* const kFirstDay = "2025-05-01";

// Type codes by increment (one character, see the seed), the data table
// suffix and the slot length in minutes (0: daily).
struct Increment {
  const char* code;
  const char* table;
  int minutes;
};
const Increment kIncrements[] = {{"P", "datatbl", 0},  {"4", "datadd4", 240}, {"H", "dataddh", 60},
                                 {"3", "datadd3", 30}, {"F", "dataddf", 15},  {"5", "datadd5", 5},
                                 {"1", "datadd1", 1}};

std::string facilityName(int f) {
  return "BNCH" + std::to_string(::getpid()) + "F" + std::to_string(f);
}
std::string sourceDir() {
  const char* s = std::getenv("TESSERA_SOURCE_DIR");
  return s ? s : TESSERA_SOURCE_DIR_DEFAULT;
}
std::string stateDir() {
  const char* s = std::getenv("TESSERA_TEST_STATE");
  return s ? s : "";
}

// psql as the superuser; true on success.
bool psql(const std::string& database, const std::string& args) {
  const std::string cmd = "\"" + sourceDir() + "/testdb/cluster\" psql \"" + stateDir() +
                          "\" -X -q -v ON_ERROR_STOP=1 -d \"" + database + "\" " + args +
                          " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

std::unique_ptr<db::Connection> open(const testsupport::Cluster& c, const std::string& database) {
  auto cn = std::make_unique<db::Connection>(testsupport::postgresConnectionString(c, database));
  if (!cn->open()) throw std::runtime_error("cannot open " + database + ": " + cn->lastErrorText());
  return cn;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- scratch data set -----------------------------------------------------------

struct Scratch {
  testsupport::Cluster cluster;
  std::string limsFile;
  int collector = 0;
};

void createScratch(Scratch& s) {
  const std::string sql = sourceDir() + "/testdb/sql/";
  const std::string ds = s.cluster.host + "," + s.cluster.port;
  for (int f = 1; f <= kFacilities; ++f) {
    const std::string name = facilityName(f);
    if (!psql("postgres", "-c 'drop database if exists \"" + name +
                              "\" with (force)' -c 'create database \"" + name +
                              "\" owner \"DUVADI\"'") ||
        !psql(name, "-1 -c 'set role \"DUVADI\"' -f \"" + sql + "target-vardesc.sql\" -f \"" + sql +
                        "target-facility.sql\" -f \"" + sql + "catalog-mssql.sql\""))
      throw std::runtime_error("cannot create the facility database " + name);
    auto cn = open(s.cluster, name);
    cn->execute(
        "insert into approvalini (id, name, description) values (0,'None',''),(1,'Entered',''),"
        "(2,'Reviewed',''),(3,'Approved','')");
    cn->execute(
        "insert into settings (setting, curvalue, description) values ('LockDate', '2020-01-01 "
        "00:00:00', "
        "'Data before this date is locked')");
  }
  auto root = open(s.cluster, "VIZEDER");
  s.collector = static_cast<int>(
      root->query("insert into g2_server (lu_id, lu_version, name, description, enabled, "
                  "collector_dateadjust, "
                  "collector_keltimezoneid, audituser, audittimestamp) values (70436, '8.0.2', ?, "
                  "'throughput benchmark', -1, 0, 1, 'BENCH', now()) returning interface_id",
                  {Variant("LIMS bench " + std::to_string(::getpid()))})
          .field(0)
          .toNumber());
  // 1,000 variables per facility: location k, test t; the increment cycles
  // with the test so that every location has all of them.
  std::string types = "array[";
  for (const auto& inc : kIncrements)
    types += std::string(types.size() > 6 ? "," : "") + "'" + inc.code + "'";
  types += "]";
  for (int f = 1; f <= kFacilities; ++f) {
    const std::string name = facilityName(f);
    const std::string select =
        "select " + std::to_string(f * 100000) +
        " + k * 10 + t, k * 10 + t, 'Bench ' || k || '/' || t, (" + types +
        ")[1 + t % 7], 'mg/L', 2, 'benchmark variable', 1, 1, 'BL" + std::to_string(f) +
        "-' || lpad(k::text, 3, '0'), 'BT' || t, 0, 0, " + std::to_string(s.collector) +
        ", -1 from generate_series(0, " + std::to_string(kLocations - 1) +
        ") k, generate_series(0, " + std::to_string(kTests - 1) + ") t";
    const std::string cols =
        "varid, varnum, name, vartype, units, decplaces, description, source_cnn_approval, locid, "
        "lims_loc, "
        "lims_test, allowsymbol, limit_to_list, g2_interface_id, g2_enabled";
    open(s.cluster, name)->execute("insert into vardesc (" + cols + ") " + select);
    root->execute("insert into facility (filename, directory, name) values (?, ?, ?)",
                  {Variant(name), Variant(ds), Variant("Benchmark facility " + std::to_string(f))});
    root->execute("insert into vardesc (filename, " + cols + ") select '" + name + "', " +
                  select.substr(7));
  }

  // The LIMS: one sample per location and day, ten results each.
  std::filesystem::remove(s.limsFile);
  db::Connection lims(testsupport::sqliteConnectionString(s.limsFile));
  if (!lims.open())
    throw std::runtime_error("cannot make " + s.limsFile + ": " + lims.lastErrorText());
  lims.execute(
      "create table sample (sampleid varchar(40) not null primary key, sampledate datetime, "
      "sampletime "
      "datetime, locationid varchar(40), sampletype varchar(40), samplestudy varchar(40), matrix "
      "varchar(40), dateupdated datetime, datecompleted datetime)");
  lims.execute(
      "create table sampleanalysis (sampleid varchar(40) not null, analysisid varchar(40) not "
      "null, "
      "result varchar(40), signfield varchar(2), primary key (sampleid, analysisid))");
  lims.execute("create index sample_dateupdated on sample (dateupdated)");
  const int samples = kFacilities * kLocations * kDays * kPerDay;
  // Sample i: facility 1 + i % 5, location (i / 5) % 100, sample of the
  // day j = (i / 500) % per-day, day i / (500 x per-day); taken 71 minutes
  // after the day's one before, at a minute that differs by location (so
  // that a variable of an hour or less gets a slot of its own per sample).
  const std::string perDay = std::to_string(kPerDay);
  lims.execute("with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
               std::to_string(samples - 1) +
               "), s(i, f, k, d, m) as (select i, 1 + i % 5, (i / 5) % 100, i / (500 * " + perDay +
               "), 20 + ((i / 500) % " + perDay +
               ") * 71 + ((i / 5) % 100) % 50 from n) "
               "insert into sample select 'BS-' || i, datetime('" +
               std::string(kFirstDay) +
               "', '+' || d || ' days', '+' || m || ' minutes'), null, 'BL' || f || '-' || "
               "substr('00' || k, -3), "
               "'ROUTINE', 'BENCH', 'WATER', datetime('" +
               kFirstDay + "', '+' || d || ' days', '+' || (m + 120) || ' minutes'), null from s");
  lims.execute("with recursive t(j) as (select 0 union all select j + 1 from t where j < " +
               std::to_string(kTests - 1) +
               ") insert into sampleanalysis select s.sampleid, 'BT' || t.j, "
               "printf('%.2f', ((abs(random()) % 100000) / 100.0)), null from sample s, t");
  lims.close();
}

void dropScratch(const Scratch& s) {
  try {
    auto root = open(s.cluster, "VIZEDER");
    for (int f = 1; f <= kFacilities; ++f) {
      root->execute("delete from vardesc where filename = ?", {Variant(facilityName(f))});
      root->execute("delete from facility where filename = ?", {Variant(facilityName(f))});
    }
    if (s.collector > 0)
      root->execute("delete from g2_server where interface_id = ?", {Variant(s.collector)});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cleanup: %s\n", e.what());
  }
  for (int f = 1; f <= kFacilities; ++f)
    psql("postgres", "-c 'drop database if exists \"" + facilityName(f) + "\" with (force)'");
  std::filesystem::remove(s.limsFile);
}

void clearTables(const testsupport::Cluster& c, int pid) {
  for (int f = 1; f <= kFacilities; ++f) {
    auto cn = open(c, "BNCH" + std::to_string(pid) + "F" + std::to_string(f));
    std::string sql;
    for (const auto& inc : kIncrements)
      sql += std::string(sql.empty() ? "" : ", ") + inc.table + ", " + inc.table + "_c";
    cn->execute("truncate " + sql);
  }
  // The server starts each phase without the previous one's writes still
  // to flush, so that no phase pays for another's.
  psql("postgres", "-c checkpoint");
}

// --- the import phase -----------------------------------------------------------

int importPhase(const testsupport::Cluster& c, int pid, int collector,
                const std::string& limsFile) {
  if (const char* d = std::getenv("TESSERA_BENCH_DAYS")) kDays = std::atoi(d);
  if (const char* d = std::getenv("TESSERA_BENCH_PER_DAY")) kPerDay = std::atoi(d);
  clearTables(c, pid);
  bench::ImportBenchContext context(c, limsFile, "TRUE");

  const double from = dt::parseAny(kFirstDay).value_or(0);
  const double to = from + kDays + 1;
  CommonVarGatherer gatherer{testsupport::testContext()};
  CommonLastRun lastRun{testsupport::testContext()};
  {
    auto root = open(c, "VIZEDER");
    gatherer.ReadAboutCollector(collector, *root);
    gatherer.ReadNorvikTessera(collector, *root);
  }
  std::string facilities;
  for (int f = 1; f <= kFacilities; ++f)
    facilities +=
        (f > 1 ? "~" : "") + std::string("BNCH") + std::to_string(pid) + "F" + std::to_string(f);
  lastRun.ReadNorvikTesseraFacilLockDates(facilities);
  lastRun.setDefaultStart(from);
  lastRun.setDefaultEnd(to);
  CommonImport import{testsupport::testContext()};
  const double t0 = now();
  const bool ok = import.StartImport(gatherer, lastRun, false);
  const double seconds = now() - t0;
  if (!ok) {
    std::fprintf(stderr, "import failed (log in %s)\n", context.logDir.path().c_str());
    return 1;
  }
  std::printf("%d %.6f %d %.6f\n", import.logicalWrites(), seconds, import.readRecords(),
              import.readSeconds());
  app() = AppContext{};
  return 0;
}

// --- the raw phase ----------------------------------------------------------------

struct Value {
  int increment;  // index into kIncrements
  double stamp;
  int varid;
  double value;
  std::string text;
  int status;
};

SQL_TIMESTAMP_STRUCT ts(double d) {
  auto p = dt::toParts(d);
  SQL_TIMESTAMP_STRUCT t{};
  t.year = static_cast<SQLSMALLINT>(p.year), t.month = static_cast<SQLUSMALLINT>(p.month),
  t.day = static_cast<SQLUSMALLINT>(p.day), t.hour = static_cast<SQLUSMALLINT>(p.hour),
  t.minute = static_cast<SQLUSMALLINT>(p.minute), t.second = static_cast<SQLUSMALLINT>(p.second);
  return t;
}

SQLLEN putW(SQLWCHAR* dst, const std::string& s) {
  const std::u16string w = db::odbc::toUtf16(s);
  std::memcpy(dst, w.data(), w.size() * sizeof(SQLWCHAR));
  return static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR));
}

// The facility's seek and write procedures, prepared once per increment,
// with the parameters the facility writer binds.
struct RawFacility {
  db::odbc::Handle dbc;
  struct Pair {
    db::odbc::Handle seek, write;
  };
  std::map<int, Pair> st;
  SQL_TIMESTAMP_STRUCT wDate{}, wStart{}, wEnd{}, sDate{}, sStart{}, sEnd{}, oAudit{}, oDate{};
  SQLINTEGER wVarid = 0, wStatus = 0, sVarid = 0, oVarid = 0, oStatus = 0, oForced = 0;
  double wValue = 0, oValue = 0;
  SQLWCHAR wText[256], oText[511], wUser[51], oUser[101];
  SQLLEN ind[32] = {0};
  std::string audit = AuditUser();

  static void ok(SQLRETURN rc, const db::odbc::Handle& h, const char* what) {
    db::odbc::check(rc, h.type(), h.get(), what);
  }
  // The same command time-out as the writer's configured connection.
  db::odbc::Handle stmt() { return bench::rawStatement(dbc, 30); }
  explicit RawFacility(const std::string& odbcText) {
    dbc = bench::connectRaw(odbcText);
    const SQLSMALLINT I = SQL_PARAM_INPUT, O = SQL_PARAM_OUTPUT;
    for (int i = 0; i < static_cast<int>(std::size(kIncrements)); ++i) {
      Pair p{stmt(), stmt()};
      auto bind = [&](db::odbc::Handle& s, int n, SQLSMALLINT io, SQLSMALLINT c, SQLSMALLINT t,
                      SQLULEN sz, void* ptr, SQLLEN len, SQLLEN* indp) {
        ok(SQLBindParameter(s.get(), n, io, c, t, sz, 0, ptr, len, indp), s, "bind");
      };
      const SQLSMALLINT TS = SQL_TYPE_TIMESTAMP, CTS = SQL_C_TYPE_TIMESTAMP;
      if (kIncrements[i].minutes == 0) {
        ok(SQLPrepareA(p.write.get(), (SQLCHAR*)"{call WRITEDTBL(?,?,?,?,?,?)}", SQL_NTS), p.write,
           "prepare");
        bind(p.write, 1, I, CTS, TS, 19, &wDate, sizeof wDate, &ind[1]);
        bind(p.write, 2, I, SQL_C_SLONG, SQL_INTEGER, 10, &wVarid, 4, &ind[2]);
        bind(p.write, 3, I, SQL_C_DOUBLE, SQL_DOUBLE, 15, &wValue, 8, &ind[3]);
        bind(p.write, 4, I, SQL_C_WCHAR, SQL_WVARCHAR, 255, wText, sizeof wText, &ind[4]);
        bind(p.write, 5, I, SQL_C_WCHAR, SQL_VARCHAR, 50, wUser, sizeof wUser, &ind[5]);
        bind(p.write, 6, I, SQL_C_SLONG, SQL_INTEGER, 10, &wStatus, 4, &ind[8]);
        ok(SQLPrepareA(p.seek.get(), (SQLCHAR*)"{call SEEKDDATEVARID(?,?,?,?,?,?,?,?,?)}", SQL_NTS),
           p.seek, "prepare");
        bind(p.seek, 1, I, CTS, TS, 19, &sDate, sizeof sDate, &ind[11]);
        bind(p.seek, 2, I, SQL_C_SLONG, SQL_INTEGER, 10, &sVarid, 4, &ind[12]);
        bind(p.seek, 3, O, SQL_C_DOUBLE, SQL_DOUBLE, 15, &oValue, 8, &ind[13]);
        bind(p.seek, 4, O, SQL_C_WCHAR, SQL_WVARCHAR, 255, oText, sizeof oText, &ind[14]);
        bind(p.seek, 5, O, SQL_C_SLONG, SQL_INTEGER, 10, &oVarid, 4, &ind[15]);
        bind(p.seek, 6, O, SQL_C_WCHAR, SQL_VARCHAR, 50, oUser, sizeof oUser, &ind[16]);
        bind(p.seek, 7, O, CTS, TS, 19, &oAudit, sizeof oAudit, &ind[17]);
        bind(p.seek, 8, O, SQL_C_SLONG, SQL_INTEGER, 10, &oForced, 4, &ind[18]);
        bind(p.seek, 9, O, SQL_C_SLONG, SQL_INTEGER, 10, &oStatus, 4, &ind[19]);
      } else {
        const std::string x = std::string(kIncrements[i].table).substr(6);  // "4", "h", ...
        const std::string w = "{call WRITEDD" + x + "(?,?,?,?,?,?,?,?)}";
        const std::string s = "{call SEEKFDD" + x + "(?,?,?,?,?,?,?,?,?,?,?,?)}";
        ok(SQLPrepareA(p.write.get(), (SQLCHAR*)w.c_str(), SQL_NTS), p.write, "prepare");
        bind(p.write, 1, I, CTS, TS, 19, &wDate, sizeof wDate, &ind[1]);
        bind(p.write, 2, I, SQL_C_SLONG, SQL_INTEGER, 10, &wVarid, 4, &ind[2]);
        bind(p.write, 3, I, SQL_C_DOUBLE, SQL_DOUBLE, 15, &wValue, 8, &ind[3]);
        bind(p.write, 4, I, SQL_C_WCHAR, SQL_WVARCHAR, 255, wText, sizeof wText, &ind[4]);
        bind(p.write, 5, I, SQL_C_WCHAR, SQL_VARCHAR, 50, wUser, sizeof wUser, &ind[5]);
        bind(p.write, 6, I, CTS, TS, 19, &wStart, sizeof wStart, &ind[6]);
        bind(p.write, 7, I, CTS, TS, 19, &wEnd, sizeof wEnd, &ind[7]);
        bind(p.write, 8, I, SQL_C_SLONG, SQL_INTEGER, 10, &wStatus, 4, &ind[8]);
        ok(SQLPrepareA(p.seek.get(), (SQLCHAR*)s.c_str(), SQL_NTS), p.seek, "prepare");
        bind(p.seek, 1, I, CTS, TS, 19, &sDate, sizeof sDate, &ind[11]);
        bind(p.seek, 2, I, SQL_C_SLONG, SQL_INTEGER, 10, &sVarid, 4, &ind[12]);
        bind(p.seek, 3, O, SQL_C_DOUBLE, SQL_DOUBLE, 15, &oValue, 8, &ind[13]);
        bind(p.seek, 4, O, SQL_C_WCHAR, SQL_WVARCHAR, 255, oText, sizeof oText, &ind[14]);
        bind(p.seek, 5, O, SQL_C_SLONG, SQL_INTEGER, 10, &oVarid, 4, &ind[15]);
        bind(p.seek, 6, O, SQL_C_WCHAR, SQL_VARCHAR, 50, oUser, sizeof oUser, &ind[16]);
        bind(p.seek, 7, O, CTS, TS, 19, &oAudit, sizeof oAudit, &ind[17]);
        bind(p.seek, 8, O, CTS, TS, 19, &oDate, sizeof oDate, &ind[18]);
        bind(p.seek, 9, I, CTS, TS, 19, &sStart, sizeof sStart, &ind[19]);
        bind(p.seek, 10, I, CTS, TS, 19, &sEnd, sizeof sEnd, &ind[20]);
        bind(p.seek, 11, O, SQL_C_SLONG, SQL_INTEGER, 10, &oStatus, 4, &ind[21]);
        bind(p.seek, 12, O, SQL_C_SLONG, SQL_INTEGER, 10, &oForced, 4, &ind[22]);
      }
      st.emplace(i, std::move(p));
    }
  }
  void run(const db::odbc::Handle& s) {
    SQLRETURN rc = SQLExecute(s.get());
    if (rc != SQL_NO_DATA) ok(rc, s, "execute");
    while (SQL_SUCCEEDED(SQLMoreResults(s.get()))) {
    }
    SQLFreeStmt(s.get(), SQL_CLOSE);
  }
  void write(const Value& v) {
    const Increment& inc = kIncrements[v.increment];
    Pair& p = st.at(v.increment);
    const bool daily = inc.minutes == 0;
    const double end = daily ? v.stamp : dt::addMinutes(v.stamp, inc.minutes);
    sDate = sStart = ts(v.stamp);
    sEnd = ts(end);
    sVarid = v.varid;
    for (int k = 11; k <= 22; ++k) ind[k] = 0;
    ind[11] = sizeof sDate, ind[12] = 4, ind[19] = daily ? 0 : sizeof sStart, ind[20] = sizeof sEnd;
    run(p.seek);
    if (ind[15] != SQL_NULL_DATA && v.status < oStatus) return;
    wDate = wStart = ts(v.stamp);
    wEnd = sEnd;
    wVarid = v.varid;
    wValue = v.value;
    wStatus = v.status;
    ind[1] = sizeof wDate, ind[2] = 4, ind[3] = 8, ind[6] = sizeof wStart, ind[7] = sizeof wEnd,
    ind[8] = 4;
    ind[4] = putW(wText, v.text);
    ind[5] = putW(wUser, audit);
    run(p.write);
  }
};

// The writes the command reported on its standard output `outFile`, in
// their order, by facility: "Wrote Data mm/dd/yyyy HH:nn  <facility>:<number>
// TAB <name> TAB <value text> <units>"; a variable's number is 10 x its
// location + its test, its id 100,000 x the facility's + its number, and
// its increment follows from its test as in the seed. The status is the one
// the value's row was left with.
std::vector<std::pair<int, std::vector<Value>>> reportedWrites(const testsupport::Cluster& c,
                                                               int pid,
                                                               const std::string& outFile) {
  std::map<std::pair<int, double>, int> status;  // (varid, slot) -> status
  for (int f = 1; f <= kFacilities; ++f) {
    auto cn = open(c, "BNCH" + std::to_string(pid) + "F" + std::to_string(f));
    for (const auto& inc : kIncrements) {
      db::Recordset rs =
          cn->query(std::string("select datestamp, varid, status from ") + inc.table);
      for (const auto& r : rs.rows())
        status[{static_cast<int>(r[1].number()), r[0].date()}] = static_cast<int>(r[2].toNumber());
    }
  }
  std::vector<std::pair<int, std::vector<Value>>> work;
  const std::string text = testsupport::readFile(outFile);
  const std::string prefix = "Wrote Data ";
  size_t at = 0;
  while ((at = text.find(prefix, at)) != std::string::npos) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    at = end;
    int mo = 0, d = 0, y = 0, h = 0, mi = 0, f = 0, number = 0, used = 0;
    const std::string facility = "BNCH" + std::to_string(pid) + "F";
    const size_t fat = line.find(facility);
    if (std::sscanf(line.c_str() + prefix.size(), "%d/%d/%d %d:%d", &mo, &d, &y, &h, &mi) != 5 ||
        fat == std::string::npos ||
        std::sscanf(line.c_str() + fat + facility.size(), "%d:%d%n", &f, &number, &used) != 2)
      throw std::runtime_error("unexpected line in the command's output: " + line);
    const size_t tab = line.find('\t', line.find('\t') + 1);
    const size_t blank = line.rfind(' ');
    if (tab == std::string::npos || blank == std::string::npos || blank < tab)
      throw std::runtime_error("unexpected line in the command's output: " + line);
    Value v;
    v.increment = (number % kTests) % static_cast<int>(std::size(kIncrements));
    v.stamp = dt::fromParts(y, mo, d, h, mi, 0);
    v.varid = f * 100000 + number;
    v.text = line.substr(tab + 1, blank - tab - 1);
    v.value = std::strtod(v.text.c_str(), nullptr);
    const auto st = status.find({v.varid, v.stamp});
    v.status = st == status.end() ? 1 : st->second;
    if (work.empty() || work.back().first != f) work.emplace_back(f, std::vector<Value>{});
    work.back().second.push_back(std::move(v));
  }
  return work;
}

int rawPhase(const testsupport::Cluster& c, int pid, const std::string& outFile) {
  // The writes the last command made, then empty tables again.
  const auto work = reportedWrites(c, pid, outFile);
  clearTables(c, pid);
  long long n = 0;
  const double t0 = now();
  for (auto& [f, values] : work) {
    const std::string cs = testsupport::postgresConnectionString(
        c, "BNCH" + std::to_string(pid) + "F" + std::to_string(f));
    RawFacility raw(db::translateConnectionString(cs, db::odbc::registeredDrivers()).text);
    for (const Value& v : values) {
      raw.write(v);
      ++n;
    }
  }
  const double seconds = now() - t0;
  std::printf("%lld %.6f 0 0\n", n, seconds);
  return 0;
}

struct PhaseResult {
  bool ok = false;
  long long values = 0;
  double seconds = 0;
  long long records = 0;
  double readSeconds = 0;  // of the import: loading the LIMS results
  long maxRssKb = 0;
  double userSeconds = 0, systemSeconds = 0;
  double serverSeconds = 0;  // CPU of the server's backends during the phase
};

// CPU seconds of the cluster's postmaster and of the backends it has
// reaped: a phase's connections are closed when it ends, so the difference
// around a phase is what the server's backends spent on it (autovacuum
// workers that ended meanwhile included).
double serverCpuSeconds(const testsupport::Cluster& c) {
  const std::string pidText = testsupport::readFile(c.value("TESTDB_PGDATA") + "/postmaster.pid");
  const std::string stat =
      testsupport::readFile("/proc/" + std::to_string(std::atol(pidText.c_str())) + "/stat");
  // Fields after the command name's closing parenthesis: state is field 3;
  // utime, stime, cutime, cstime are fields 14 to 17.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  const char* p = stat.c_str() + close + 2;
  double ticks = 0;
  for (int field = 3; field <= 17 && *p; ++field) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (field >= 14) ticks += v;
    p = *end ? end + 1 : end;
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// `phase` run with the server's CPU for it measured around it; waits a
// moment for the postmaster to reap the phase's backends.
template <typename F>
PhaseResult withServerCpu(const testsupport::Cluster& c, F phase) {
  const double before = serverCpuSeconds(c);
  PhaseResult r = phase();
  ::usleep(300 * 1000);
  r.serverSeconds = serverCpuSeconds(c) - before;
  return r;
}

PhaseResult runPhase(const std::vector<std::string>& args) {
  const bench::ChildRun child = bench::runSelf(args);
  PhaseResult r;
  r.ok = child.exitedZero && std::sscanf(child.out.c_str(), "%lld %lf %lld %lf", &r.values,
                                         &r.seconds, &r.records, &r.readSeconds) == 4;
  r.maxRssKb = child.maxRssKb;
  r.userSeconds = child.userSeconds;
  r.systemSeconds = child.systemSeconds;
  return r;
}

// --- the command as a user runs it -------------------------------------------------

// A home for tessera-lims-cli: its configuration points at the scratch
// data set, the log is quiet (verbosity 0), and the run ledger is written
// there, or (`ledger` false) cannot be opened (a folder in place of its
// file), so that the run goes on without it.
struct CliHome {
  testsupport::TempDir dir;
  std::string from, to;
  std::string out;  // the command's standard output, from its last run

  // `atOnce`: OPTIONS\PERFORMANCE\PARALLEL_FACILITIES; `ledger`: the run
  // ledger is written (in the home, kept from round to round as a user's).
  CliHome(const Scratch& s, int atOnce = 1, bool ledger = false) {
    KELConfiguration config;
    defineAllSettings(config);
    config.setPath((dir.path() / "tessera-lims.xml").string());
    config.setItem(keys::LogVerbosity, "0");
    config.setItem(keys::TargetDbType, "2");
    config.setItem(keys::TargetProvider, "PostgreSQL Unicode");
    config.setItem(keys::TargetDataSource, s.cluster.host + "," + s.cluster.port);
    config.setItem(keys::TargetCustomizations, "");
    config.setItem(keys::SchemaPassword, s.cluster.password);
    config.setItem(keys::G2ServerInterfaceId, std::to_string(s.collector));
    config.setItem(keys::DbConnDbmsType, "2");
    config.setItem(keys::DbConnOleDbProvider, "SQLite3");
    config.setItem(keys::DbConnSource, s.limsFile);
    config.setItem(keys::DbConnName, "");
    config.setItem(keys::DbConnUsername, "");
    config.setItem(keys::DbConnPassword, "");
    config.setItem(keys::SelectionDateField, "UPDATE");
    config.setItem(keys::SampleDateOnly, "TRUE");
    config.setItem(keys::PerformanceParallelFacilities, std::to_string(atOnce));
    if (!config.SaveConfig()) throw std::runtime_error("cannot write the command's configuration");
    if (!ledger) std::filesystem::create_directory(dir.path() / "tessera-lims-ledger.sqlite");
    const double first = dt::parseAny(kFirstDay).value_or(0);
    from = dt::format(first, "yyyy-mm-dd HH:nn:ss");
    to = dt::format(first + kDays + 1, "yyyy-mm-dd HH:nn:ss");
    out = (dir.path() / "stdout.txt").string();
  }
};

// The number after `label` in the command's output ("Session Statistics").
long long statistic(const std::string& file, const std::string& label) {
  const std::string text = testsupport::readFile(file);
  const auto at = text.rfind(label);
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + label.size());
}

// `wrap`, when given, is a command line the program is run under (a
// profiler), e.g. "valgrind --tool=callgrind".
PhaseResult cliPhase(const testsupport::Cluster& c, int pid, const CliHome& home,
                     const std::vector<std::string>& extraEnv, const std::string& wrap = {}) {
  clearTables(c, pid);
  const std::string& out = home.out;
  std::vector<std::string> env = {"TESSERA_LIMS_HOME=" + home.dir.path().string()};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> args = {TESSERA_CLI_EXE, "import", "--from", home.from, "--to", home.to};
  if (!wrap.empty()) args.insert(args.begin(), {"sh", "-c", wrap + " \"$0\" \"$@\""});
  const bench::ProgramRun run =
      bench::runProgram(wrap.empty() ? TESSERA_CLI_EXE : "/bin/sh", args, env, out);
  PhaseResult r;
  r.ok = run.exitedZero;
  r.seconds = run.seconds;
  r.values = statistic(out, "# of Logical Write Transactions   : \t");
  r.records = statistic(out, "# Read Total Records              : \t");
  r.maxRssKb = run.maxRssKb;
  r.userSeconds = run.userSeconds;
  r.systemSeconds = run.systemSeconds;
  if (!r.ok) std::fprintf(stderr, "the command failed; its output is in %s\n", out.c_str());
  return r;
}

// --- orchestration ----------------------------------------------------------------

}  // namespace

int main(int argc, char** argv) {
  testsupport::usePrivateOdbcinst();
  auto cluster = testsupport::cluster();
  if (!cluster || stateDir().empty()) {
    std::fprintf(stderr, "no cluster: set TESSERA_TEST_STATE (testdb/cluster start DIR)\n");
    return 2;
  }
  // import_throughput_bench --phase engine|raw PID COLLECTOR LIMSFILE [COMMAND-OUTPUT]
  if (argc >= 6 && std::strcmp(argv[1], "--phase") == 0) {
    try {
      const int pid = std::atoi(argv[3]);
      if (std::strcmp(argv[2], "engine") == 0)
        return importPhase(*cluster, pid, std::atoi(argv[4]), argv[5]);
      return rawPhase(*cluster, pid, argc >= 7 ? argv[6] : "");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  int rounds = 5;
  bool engine = false;
  int atOnce = 0;  // --parallel N
  bool ledger = true;
  bool ledgerCost = false;
  std::string wrap, wrapRaw;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--days") == 0 && i + 1 < argc)
      kDays = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--per-day") == 0 && i + 1 < argc)
      kPerDay = std::clamp(std::atoi(argv[++i]), 1, 20);
    else if (std::strcmp(argv[i], "--engine") == 0)
      engine = true;
    else if (std::strcmp(argv[i], "--no-ledger") == 0)
      ledger = false;
    else if (std::strcmp(argv[i], "--ledger-cost") == 0)
      ledgerCost = true;
    else if (std::strcmp(argv[i], "--parallel") == 0 && i + 1 < argc)
      atOnce = std::max(2, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--wrap") == 0 && i + 1 < argc)
      wrap = argv[++i];
    else if (std::strcmp(argv[i], "--wrap-raw") == 0 && i + 1 < argc)
      wrapRaw = argv[++i];
    else
      rounds = std::max(1, std::atoi(argv[i]));
  }
  if (!ledger) ledgerCost = false;
  setenv("TESSERA_BENCH_DAYS", std::to_string(kDays).c_str(), 1);
  setenv("TESSERA_BENCH_PER_DAY", std::to_string(kPerDay).c_str(), 1);

  Scratch s;
  s.cluster = *cluster;
  s.limsFile = (std::filesystem::temp_directory_path() /
                ("tessera-bench-lims-" + std::to_string(::getpid()) + ".db"))
                   .string();
  int rc = 0;
  try {
    const double t0 = now();
    createScratch(s);
    std::printf(
        "scratch data set made in %.1f s: %d facilities, %d variables, %d LIMS results (%d "
        "day(s), %d samples a location a day); the command %s the run ledger\n",
        now() - t0, kFacilities, kFacilities * kLocations * kTests,
        kFacilities * kLocations * kDays * kPerDay * kTests, kDays, kPerDay,
        ledger ? "writes" : "without");
    const CliHome home(s, 1, ledger);
    std::optional<CliHome> parallelHome;
    if (atOnce) parallelHome.emplace(s, atOnce, ledger);
    std::optional<CliHome> bareHome;  // --ledger-cost: the command without the ledger
    if (ledgerCost) bareHome.emplace(s, 1, false);
    const std::string self = "/proc/self/exe", pid = std::to_string(::getpid()),
                      col = std::to_string(s.collector);
    struct Way {
      const char* name = "";
      std::vector<double> rate;
      PhaseResult last;
      long rss = 0;
      double user = 0, sys = 0, server = 0;
      void add(const PhaseResult& r) {
        server += r.serverSeconds;
        rate.push_back(r.values / r.seconds);
        last = r;
        rss = std::max(rss, r.maxRssKb);
        user += r.userSeconds;
        sys += r.systemSeconds;
      }
    };
    Way cli, eng, raw, par, bare;
    bare.name = "the same without the run ledger";
    const std::string parName = "the same with " + std::to_string(atOnce) + " facilities at once";
    par.name = parName.c_str();
    cli.name =
        ledger ? "tessera-lims-cli import (ledger on)" : "tessera-lims-cli import (no ledger)";
    eng.name = "CommonImport in-process (engine only)";
    raw.name = "raw ODBC loop (seek+write only)";
    std::vector<double> ratios, ledgerRatios;
    if (!wrap.empty()) {
      // One run of the command under the profiler, nothing measured.
      const PhaseResult c = cliPhase(s.cluster, ::getpid(), home, {}, wrap);
      std::printf("command under \"%s\": %s, %lld values\n", wrap.c_str(),
                  c.ok ? "succeeded" : "failed", c.values);
      if (c.ok && !wrapRaw.empty()) {
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        const bench::ProgramRun w =
            bench::runProgram("/bin/sh",
                              {"sh", "-c", wrapRaw + " \"$0\" \"$@\"", exe, "--phase", "raw", pid,
                               col, s.limsFile, home.out},
                              {}, (home.dir.path() / "raw-stdout.txt").string());
        std::printf("raw loop under \"%s\": %s\n", wrapRaw.c_str(),
                    w.exitedZero ? "succeeded" : "failed");
      }
      rounds = 0;
    }
    // Rounds of the command, then the raw loop replaying its writes:
    // command, raw, command, raw... in the one cluster, as the two would
    // be timed one after the other by a user.
    for (int r = 0; r < rounds; ++r) {
      const PhaseResult c =
          withServerCpu(s.cluster, [&] { return cliPhase(s.cluster, ::getpid(), home, {}); });
      const PhaseResult w = withServerCpu(s.cluster, [&] {
        return runPhase({self, "--phase", "raw", pid, col, s.limsFile, home.out});
      });
      PhaseResult b;
      if (bareHome)
        b = withServerCpu(s.cluster,
                          [&] { return cliPhase(s.cluster, ::getpid(), *bareHome, {}); });
      if (bareHome && (!b.ok || b.values != c.values)) {
        std::fprintf(stderr,
                     "round %d: the command without the ledger failed or wrote %lld values\n",
                     r + 1, b.values);
        rc = 1;
        break;
      }
      PhaseResult e;
      if (engine) e = runPhase({self, "--phase", "engine", pid, col, s.limsFile});
      PhaseResult p;
      if (parallelHome)
        p = withServerCpu(s.cluster,
                          [&] { return cliPhase(s.cluster, ::getpid(), *parallelHome, {}); });
      if (parallelHome && (!p.ok || p.values != c.values)) {
        std::fprintf(stderr,
                     "round %d: the parallel command failed or wrote %lld values, not %lld\n",
                     r + 1, p.values, c.values);
        // What else it said, for the one who looks into it.
        std::system(("grep -v '^Wrote Data' '" + parallelHome->out + "' >&2").c_str());
        rc = 1;
        break;
      }
      if (!c.ok || !w.ok || (engine && !e.ok)) {
        std::fprintf(stderr, "round %d failed (command %d, raw %d, engine %d)\n", r + 1, c.ok, w.ok,
                     e.ok);
        rc = 1;
        break;
      }
      if (w.values != c.values)
        std::fprintf(stderr, "round %d: the raw loop made %lld writes, the command %lld\n", r + 1,
                     w.values, c.values);
      cli.add(c);
      raw.add(w);
      if (engine) eng.add(e);
      if (parallelHome) par.add(p);
      if (bareHome) {
        bare.add(b);
        ledgerRatios.push_back(bare.rate.back() / cli.rate.back());
      }
      ratios.push_back(cli.rate.back() / raw.rate.back());
      std::printf(
          "  round %d: ratio %.3f; command %lld values in %.2f s (%.0f/s, user %.2f s, sys %.2f s, "
          "peak %.0f MB, server %.2f s), raw %.2f s (%.0f/s, user %.2f s, sys %.2f s, peak %.0f "
          "MB, server %.2f s)",
          r + 1, ratios.back(), c.values, c.seconds, cli.rate.back(), c.userSeconds,
          c.systemSeconds, c.maxRssKb / 1024.0, c.serverSeconds, w.seconds, raw.rate.back(),
          w.userSeconds, w.systemSeconds, w.maxRssKb / 1024.0, w.serverSeconds);
      if (engine)
        std::printf(", engine %.2f s (%.0f/s; LIMS load %.2f s)", e.seconds, eng.rate.back(),
                    e.readSeconds);
      if (parallelHome)
        std::printf(", %d at once %.2f s (%.0f/s, user %.2f s, sys %.2f s, server %.2f s)", atOnce,
                    p.seconds, par.rate.back(), p.userSeconds, p.systemSeconds, p.serverSeconds);
      if (bareHome)
        std::printf(", without the ledger %.2f s (user %.2f s, sys %.2f s)", b.seconds,
                    b.userSeconds, b.systemSeconds);
      std::printf("\n");
      std::fflush(stdout);
    }
    if (!raw.rate.empty()) {
      std::printf("%-44s %10s %12s %9s %8s %8s %9s\n", "way", "values", "values/s", "peak MB",
                  "user s", "sys s", "server s");
      const double n = static_cast<double>(raw.rate.size());
      for (Way* w : {&cli, &bare, &eng, &par, &raw})
        if (!w->rate.empty())
          std::printf("%-44s %10lld %12.0f %9.1f %8.2f %8.2f %9.2f\n", w->name, w->last.values,
                      median(w->rate), w->rss / 1024.0, w->user / n, w->sys / n, w->server / n);
      std::printf("ratio command/raw by round:");
      for (double r : ratios) std::printf(" %.3f", r);
      std::printf(
          "\nratio command/raw: median of round ratios %.3f (lowest %.3f, highest %.3f); %.3f of "
          "medians; %lld LIMS records read per run\n",
          median(ratios), *std::min_element(ratios.begin(), ratios.end()),
          *std::max_element(ratios.begin(), ratios.end()), median(cli.rate) / median(raw.rate),
          cli.last.records);
      if (!par.rate.empty())
        std::printf("ratio %d at once/raw: %.3f (of medians)\n", atOnce,
                    median(par.rate) / median(raw.rate));
      if (!bare.rate.empty())
        std::printf(
            "time with the ledger ÷ without: %.3f (median of round ratios), %.3f (of medians)\n",
            median(ledgerRatios), median(bare.rate) / median(cli.rate));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  dropScratch(s);
  return rc;
}
