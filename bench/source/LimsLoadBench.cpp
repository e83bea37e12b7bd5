// The LIMS load against a raw ODBC fetch of the same query from the same
// database, side by side in one run, for PostgreSQL and SQLite.
//
//   layer: CustomSource::ReadLIMSdata (connect, query, every row made into
//          a record and kept, as the import run loads a facility)
//   raw:   SQLDriverConnect, SQLExecDirect of the same text, columns bound
//          in the same C types, 128-row block fetch, every value touched
//          and nothing kept: what the driver itself costs
//
// Usage: lims_load_bench [SQLITE_FILE] [ROUNDS] [sqlite]
//   cluster from TESSERA_TEST_STATE/cluster.env (testdb/cluster start DIR)
//   with the large LIMS set loaded (testdb/lims/load-large DIR); the SQLite
//   file defaults to /tmp/tessera-lims-large.db and is made with
//   testdb/lims/make-sqlite FILE --size large when missing. ROUNDS
//   defaults to 5; "sqlite" measures the SQLite file only. Each
//   database's block ends with the load's peak memory per record above the
//   same process loading nothing.
//
// Each phase runs in a process of its own, so that its peak resident
// memory (ru_maxrss from wait4) is its own; rounds alternate which side
// goes first, and medians are reported. Both sides connect with the
// keywords the layer uses for a LIMS connection (Connection::
// setStreamingReads); one extra raw run per database shows the drivers'
// defaults, which read the whole result into memory.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Odbc.h"
#include "source/CustomSource.h"
#include "support/BenchSupport.h"
#include "support/EngineTestContext.h"
#include "support/TestSupport.h"

using namespace tessera;

namespace {

using bench::median;

// The range that holds the whole large set (2024-12 .. 2025-11, updated
// up to a week later): about 960,000 results that are not null.
const char* const kFrom = "2024-11-01";
const char* const kTo = "2026-01-01";

struct Source {
  std::string provider, dataSource, database, user, password;
};

Source pgSource(const testsupport::Cluster& c) {
  return {"PostgreSQL Unicode", c.host + "," + c.port, c.value("TESTDB_LIMS_DATABASE", "LIMS"),
          c.value("TESTDB_LIMS_LOGIN", "LIMSREAD"), c.value("TESTDB_LIMS_PASSWORD", "labreads")};
}
Source sqliteSource(const std::string& file) {
  return {"SQLite3", file, "", "", ""};
}

std::string theQuery() {
  SourceQueryOptions o;
  o.dbmsType = 2;
  o.sampleType = "TRUE";
  o.sampleDateOnly = "FALSE";
  o.selectionDateField = "UPDATE";
  return BuildResultQuery(o, dt::parseAny(kFrom).value_or(0), dt::parseAny(kTo).value_or(0)).sql;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- the phases (each in its own process) ------------------------------------

int rawPhase(const Source& s, const std::string& keywords) {
  const std::string oledb =
      SourceConnectionString(2, s.provider, s.dataSource, s.database, s.user, s.password, "");
  std::string cs =
      db::translateConnectionString(oledb, db::odbc::registeredDrivers()).text + keywords;
  const std::string sql = theQuery();
  const double t0 = now();
  db::odbc::Handle dbc = bench::connectRaw(cs);
  char drv[128] = {0};
  SQLSMALLINT len = 0;
  SQLGetInfoA(dbc.get(), SQL_DRIVER_NAME, drv, sizeof drv, &len);
  // The text C type the layer uses with this driver.
  const bool wide = std::string(drv).find("psqlodbcw") != std::string::npos;
  db::odbc::Handle st = bench::rawStatement(dbc);
  SQLHANDLE h = st.get();
  db::odbc::check(SQLExecDirectA(h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, h, "execute");
  SQLSMALLINT cols = 0;
  SQLNumResultCols(h, &cols);
  const SQLULEN block = 128;
  SQLULEN fetched = 0;
  SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0);
  SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  std::vector<std::vector<unsigned char>> bufs(cols);
  std::vector<std::vector<SQLLEN>> inds(cols, std::vector<SQLLEN>(block));
  std::vector<bool> isDate(cols);
  std::vector<SQLLEN> widths(cols);
  for (SQLSMALLINT c = 1; c <= cols; ++c) {
    SQLCHAR name[128];
    SQLSMALLINT nl = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColA(h, c, name, sizeof name, &nl, &type, &size, &digits, &nullable);
    const size_t i = c - 1;
    isDate[i] = type == SQL_TYPE_TIMESTAMP || type == SQL_TIMESTAMP;
    widths[i] = isDate[i] ? sizeof(SQL_TIMESTAMP_STRUCT)
                          : std::min<SQLLEN>(4096, static_cast<SQLLEN>(size * 4 + 2));
    bufs[i].resize(widths[i] * block);
    SQLBindCol(h, c,
               isDate[i] ? SQL_C_TYPE_TIMESTAMP
               : wide    ? SQL_C_WCHAR
                         : SQL_C_CHAR,
               bufs[i].data(), widths[i], inds[i].data());
  }
  long long rows = 0, check = 0;
  while (true) {
    SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) break;
    db::odbc::check(rc, SQL_HANDLE_STMT, h, "fetch");
    for (SQLULEN r = 0; r < fetched; ++r, ++rows)
      for (SQLSMALLINT c = 0; c < cols; ++c) {
        const SQLLEN ind = inds[c][r];
        if (ind == SQL_NULL_DATA) continue;
        if (isDate[c])
          check += reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(bufs[c].data())[r].minute;
        else
          check += bufs[c][widths[c] * r] + ind;
      }
  }
  const double seconds = now() - t0;
  std::printf("%lld %.6f %lld\n", rows, seconds, check);
  return 0;
}

// `idle`: the same process, connection and query over a range without
// results, so that its peak memory is the process's idle size.
int layerPhase(const Source& s, bool idle = false) {
  testsupport::TempDir logDir;
  KELLoggerTXT logger;
  logger.setLogPath(logDir.path().string());
  logger.setVerbosity(0);
  logger.setEnabled(true);
  KELConfiguration config;
  defineAllSettings(config);
  config.setItem(keys::DbConnDbmsType, "2");
  config.setItem(keys::DbConnOleDbProvider, s.provider);
  config.setItem(keys::DbConnSource, s.dataSource);
  config.setItem(keys::DbConnName, s.database);
  config.setItem(keys::DbConnUsername, s.user);
  config.setItem(keys::DbConnPassword, s.password);
  config.setItem(keys::DbConnCustomization, "");
  config.setItem(keys::SampleType, "TRUE");
  config.setItem(keys::SampleDateOnly, "FALSE");
  config.setItem(keys::SelectionDateField, "UPDATE");
  app().logger = &logger;
  app().config = &config;

  CustomSource src{testsupport::testContext()};
  src.setStartDate(dt::parseAny(kFrom).value_or(0));
  src.setEnddate(dt::parseAny(idle ? kFrom : kTo).value_or(0));
  const double t0 = now();
  const bool error = src.ReadLIMSdata();
  const double seconds = now() - t0;
  if (error) {
    std::fprintf(stderr, "the LIMS load failed (log in %s)\n", logDir.path().c_str());
    return 1;
  }
  long long check = 0;
  for (; !src.EOF_LimsRec(); src.MoveNext_LimsRec())
    check += static_cast<long long>(src.Get_LimsRec()->LimsResult.toText().size());
  std::printf("%d %.6f %lld\n", src.RecordCount(), seconds, check);
  app() = AppContext{};
  return 0;
}

// --- the orchestration --------------------------------------------------------

struct PhaseResult {
  bool ok = false;
  long long rows = 0;
  double seconds = 0;
  double cpu = 0;     // user + system seconds of the phase's process
  long maxRssKb = 0;  // its peak resident memory
};

PhaseResult runPhase(const std::vector<std::string>& args) {
  const bench::ChildRun child = bench::runSelf(args);
  PhaseResult r;
  long long check = 0;
  r.ok = child.exitedZero &&
         std::sscanf(child.out.c_str(), "%lld %lf %lld", &r.rows, &r.seconds, &check) == 3;
  r.cpu = child.cpuSeconds;
  r.maxRssKb = child.maxRssKb;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::usePrivateOdbcinst();
  auto cluster = testsupport::cluster();
  if (!cluster) {
    std::fprintf(stderr, "no cluster: set TESSERA_TEST_STATE (testdb/cluster start DIR)\n");
    return 2;
  }
  // lims_load_bench --phase raw|layer pg|sqlite FILE [KEYWORDS]
  if (argc >= 5 && std::strcmp(argv[1], "--phase") == 0) {
    try {
      const Source s = std::strcmp(argv[3], "pg") == 0 ? pgSource(*cluster) : sqliteSource(argv[4]);
      if (std::strcmp(argv[2], "raw") == 0) return rawPhase(s, argc > 5 ? argv[5] : "");
      return layerPhase(s, std::strcmp(argv[2], "idle") == 0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }

  const std::string file = argc > 1 ? argv[1] : "/tmp/tessera-lims-large.db";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // A third argument "sqlite" leaves PostgreSQL out (no large set needed there).
  const bool sqliteOnly = argc > 3 && std::strcmp(argv[3], "sqlite") == 0;
  if (!std::filesystem::exists(file)) {
    const char* src = std::getenv("TESSERA_SOURCE_DIR");
    const std::string cmd = std::string(src ? src : TESSERA_SOURCE_DIR_DEFAULT) +
                            "/testdb/lims/make-sqlite " + file + " --size large >/dev/null";
    std::fprintf(stderr, "making %s ...\n", file.c_str());
    if (std::system(cmd.c_str()) != 0) return 2;
  }
  if (!sqliteOnly) {
    const Source s = pgSource(*cluster);
    db::Connection cn(
        SourceConnectionString(2, s.provider, s.dataSource, s.database, s.user, s.password, ""));
    if (!cn.open()) {
      std::fprintf(stderr, "cannot open the LIMS database: %s\n", cn.lastErrorText().c_str());
      return 2;
    }
    if (cn.query("select count(*) from sampleanalysis").field(0).toNumber() < 900000) {
      std::fprintf(
          stderr,
          "the PostgreSQL LIMS holds the small set: run testdb/lims/load-large STATE_DIR\n");
      return 2;
    }
  }

  const std::string self = "/proc/self/exe";
  std::printf(
      "LIMS load of %s .. %s (selection UPDATE, sample time used), %d alternating rounds, "
      "medians\n",
      kFrom, kTo, rounds);
  std::printf("%-10s %-34s %9s %11s %9s %9s\n", "database", "way", "rows", "rows/s", "cpu s",
              "peak MB");
  struct Db {
    const char* name;
    const char* arg;
    const char* streaming;  // the keywords the layer adds for a LIMS connection
  };
  bool allOk = true;
  for (const Db& d : {Db{"PostgreSQL", "pg", "UseDeclareFetch=1;Fetch=1000;"},
                      Db{"SQLite", "sqlite", "StepAPI=1;"}}) {
    if (sqliteOnly && std::strcmp(d.arg, "sqlite") != 0) continue;
    std::vector<double> rawRate, layerRate, rawCpu, layerCpu, ratios;
    long rawRss = 0, layerRss = 0;
    long long rawRows = 0, layerRows = 0;
    for (int r = 0; r < rounds; ++r) {
      PhaseResult raw, layer;
      auto doRaw = [&] { raw = runPhase({self, "--phase", "raw", d.arg, file, d.streaming}); };
      auto doLayer = [&] { layer = runPhase({self, "--phase", "layer", d.arg, file}); };
      if (r % 2 == 0) {
        doRaw();
        doLayer();
      } else {
        doLayer();
        doRaw();
      }
      if (!raw.ok || !layer.ok) {
        std::fprintf(stderr, "%s round %d failed (raw %d, layer %d)\n", d.name, r + 1, raw.ok,
                     layer.ok);
        allOk = false;
        break;
      }
      rawRate.push_back(raw.rows / raw.seconds);
      layerRate.push_back(layer.rows / layer.seconds);
      rawCpu.push_back(raw.cpu);
      layerCpu.push_back(layer.cpu);
      ratios.push_back((layer.rows / layer.seconds) / (raw.rows / raw.seconds));
      rawRss = std::max(rawRss, raw.maxRssKb);
      layerRss = std::max(layerRss, layer.maxRssKb);
      rawRows = raw.rows;
      layerRows = layer.rows;
      std::printf("  %s round %d: raw %.0f rows/s, layer %.0f rows/s\n", d.name, r + 1,
                  rawRate.back(), layerRate.back());
      std::fflush(stdout);
    }
    if (rawRate.empty()) continue;
    const PhaseResult defaults = runPhase({self, "--phase", "raw", d.arg, file, ""});
    std::printf("%-10s %-34s %9lld %11.0f %9.2f %9.1f\n", d.name, "raw ODBC fetch", rawRows,
                median(rawRate), median(rawCpu), rawRss / 1024.0);
    std::printf("%-10s %-34s %9lld %11.0f %9.2f %9.1f\n", d.name,
                "CustomSource load (records kept)", layerRows, median(layerRate), median(layerCpu),
                layerRss / 1024.0);
    if (defaults.ok)
      std::printf("%-10s %-34s %9lld %11.0f %9.2f %9.1f\n", d.name,
                  "raw ODBC fetch, driver defaults", defaults.rows,
                  defaults.rows / defaults.seconds, defaults.cpu, defaults.maxRssKb / 1024.0);
    std::printf("%-10s ratio layer/raw: %.3f (of medians), %.3f (median of round ratios)\n", d.name,
                median(layerRate) / median(rawRate), median(ratios));
    // Memory per record: the load's peak above the same process loading
    // nothing (libraries, driver, configuration and log loaded alike).
    const PhaseResult idle = runPhase({self, "--phase", "idle", d.arg, file});
    if (idle.ok && layerRows > 0)
      std::printf(
          "%-10s peak memory per record: %.0f bytes (load %.1f MB, idle %.1f MB, %lld "
          "records)\n",
          d.name, (layerRss - idle.maxRssKb) * 1024.0 / static_cast<double>(layerRows),
          layerRss / 1024.0, idle.maxRssKb / 1024.0, layerRows);
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf(
      "both sides connect with the streaming keywords: PostgreSQL UseDeclareFetch=1;Fetch=1000, "
      "SQLite StepAPI=1\n");
  return allOk ? 0 : 1;
}
