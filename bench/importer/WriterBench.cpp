// Daily-detail value writes per second through CommonFacilityWriter (seek
// plus write for each value, commands prepared once per connection) against
// a raw ODBC loop that makes the same two procedure calls (SEEKFDDH and
// WRITEDDH) with the same values, side by side on a private facility
// database of the test cluster.
//
// Usage: writer_bench [values per round]
//   (cluster from TESSERA_TEST_STATE/cluster.env, started with
//    testdb/cluster start STATE_DIR)
// Rounds alternate between the two ways; the best round of each counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Odbc.h"
#include "importer/CommonFacilityWriter.h"
#include "opsdb/PrivateFacility.h"
#include "support/BenchSupport.h"
#include "support/EngineTestContext.h"

using namespace tessera;
using namespace tessera::db;

namespace {

// Computed at first use: the date helpers may not be ready during static
// initialisation.
double base() {
  // The base stamp is 2024-01-01; each value's stamp is this plus its running index in hours.
  static const double d = dt::fromParts(2024, 1, 1);
  return d;
}

// Each way runs this many rounds and only its fastest round is reported, so each varid should end
// with kRounds * n rows.
constexpr int kRounds = 10;

// Measures wall time for n calls of call(0) .. call(n-1) on the steady clock; both ways pay the
// same std::function dispatch.
double secondsFor(const std::function<void(int)>& call, int n) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) call(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Holds one connection, the two prepared statements and every buffer bound to their parameters.
// ODBC reads bound buffers at each SQLExecute, so a Raw must stay at one address for as long as
// its statements are used.
struct Raw {
  odbc::Handle dbc, seekSt, writeSt;
  SQL_TIMESTAMP_STRUCT wDate{}, wStart{}, wEnd{}, sDate{}, sStart{}, sEnd{}, oAudit{}, oDate{};
  SQLINTEGER wVarid = 0, wStatus = 0, sVarid = 0, oVarid = 0, oStatus = 0, oForced = 0;
  double wValue = 0, oValue = 0;
  // The text buffers are not terminated; the indicator set before each call gives their length.
  SQLWCHAR wText[256], oText[511], wUser[51], oUser[101];
  // Indicator slots: ind[n] for write parameter n (1..8), ind[10 + n] for seek parameter n
  // (11..22).
  SQLLEN ind[32] = {0};

  // Passes the return code, with the handle's type and raw handle, to odbc::check, naming the
  // step.
  static void ok(SQLRETURN rc, const odbc::Handle& h, const char* what) {
    odbc::check(rc, h.type(), h.get(), what);
  }

  explicit Raw(const std::string& odbcText) {
    dbc = bench::connectRaw(odbcText);
    // The same command time-out as the writer's configured connection.
    writeSt = bench::rawStatement(dbc, 30);
    // The seek statement gets the same 30-second time-out as the write statement.
    seekSt = bench::rawStatement(dbc, 30);
    ok(SQLPrepareA(writeSt.get(), (SQLCHAR*)"{call WRITEDDH(?,?,?,?,?,?,?,?)}", SQL_NTS), writeSt,
       "prepare");
    // Binds input parameter n of the write statement to buffer p, with ind[n] as its indicator.
    auto wb = [&](int n, SQLSMALLINT c, SQLSMALLINT t, SQLULEN sz, void* p, SQLLEN len) {
      ok(SQLBindParameter(writeSt.get(), n, SQL_PARAM_INPUT, c, t, sz, 0, p, len, &ind[n]), writeSt,
         "bind");
    };
    wb(1, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &wDate, sizeof wDate);
    wb(2, SQL_C_SLONG, SQL_INTEGER, 10, &wVarid, 4);
    wb(3, SQL_C_DOUBLE, SQL_DOUBLE, 15, &wValue, 8);
    wb(4, SQL_C_WCHAR, SQL_WVARCHAR, 255, wText, sizeof wText);
    wb(5, SQL_C_WCHAR, SQL_VARCHAR, 50, wUser, sizeof wUser);
    wb(6, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &wStart, sizeof wStart);
    wb(7, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &wEnd, sizeof wEnd);
    wb(8, SQL_C_SLONG, SQL_INTEGER, 10, &wStatus, 4);
    ok(SQLPrepareA(seekSt.get(), (SQLCHAR*)"{call SEEKFDDH(?,?,?,?,?,?,?,?,?,?,?,?)}", SQL_NTS),
       seekSt, "prepare");
    // Binds seek parameter n in direction io, with ind[10 + n] as its indicator; for example
    // parameter 5 (oVarid) uses ind[15].
    auto sb = [&](int n, SQLSMALLINT io, SQLSMALLINT c, SQLSMALLINT t, SQLULEN sz, void* p,
                  SQLLEN len) {
      ok(SQLBindParameter(seekSt.get(), n, io, c, t, sz, 0, p, len, &ind[10 + n]), seekSt, "bind");
    };
    const SQLSMALLINT I = SQL_PARAM_INPUT, O = SQL_PARAM_OUTPUT;
    sb(1, I, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &sDate, sizeof sDate);
    sb(2, I, SQL_C_SLONG, SQL_INTEGER, 10, &sVarid, 4);
    sb(3, O, SQL_C_DOUBLE, SQL_DOUBLE, 15, &oValue, 8);
    sb(4, O, SQL_C_WCHAR, SQL_WVARCHAR, 255, oText, sizeof oText);
    sb(5, O, SQL_C_SLONG, SQL_INTEGER, 10, &oVarid, 4);
    sb(6, O, SQL_C_WCHAR, SQL_VARCHAR, 50, oUser, sizeof oUser);
    sb(7, O, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &oAudit, sizeof oAudit);
    sb(8, O, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &oDate, sizeof oDate);
    sb(9, I, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &sStart, sizeof sStart);
    sb(10, I, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &sEnd, sizeof sEnd);
    sb(11, O, SQL_C_SLONG, SQL_INTEGER, 10, &oStatus, 4);
    sb(12, O, SQL_C_SLONG, SQL_INTEGER, 10, &oForced, 4);
  }
  // Converts a date number into an ODBC timestamp via dt::toParts; the fraction stays zero.
  static SQL_TIMESTAMP_STRUCT ts(double d) {
    auto p = dt::toParts(d);
    SQL_TIMESTAMP_STRUCT t{};
    t.year = p.year, t.month = p.month, t.day = p.day, t.hour = p.hour, t.minute = p.minute,
    t.second = p.second;
    return t;
  }
  // Copies each char into one SQLWCHAR and returns the length in bytes. For example, "2.5" gives 3
  // * sizeof(SQLWCHAR).
  static SQLLEN putW(SQLWCHAR* dst, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) dst[i] = static_cast<SQLWCHAR>(s[i]);
    return static_cast<SQLLEN>(s.size() * sizeof(SQLWCHAR));
  }
  // SQL_NO_DATA from the procedure call is not an error. The loop drains any further result sets
  // and SQL_CLOSE ends the cursor, so the statement can be executed again.
  void run(const odbc::Handle& st) {
    SQLRETURN rc = SQLExecute(st.get());
    if (rc != SQL_NO_DATA) ok(rc, st, "execute");
    while (SQL_SUCCEEDED(SQLMoreResults(st.get()))) {
    }
    SQLFreeStmt(st.get(), SQL_CLOSE);
  }
  // The same two calls the writer makes for one hourly value.
  void value(int varid, double stamp, double v, const std::string& text, int approval) {
    // The seek looks up the hour that starts at the stamp; its end is 60 minutes later.
    sDate = sStart = ts(stamp);
    sEnd = ts(dt::addMinutes(stamp, 60));
    sVarid = varid;
    // All twelve seek indicators are cleared, then the four inputs get their lengths, before every
    // call.
    for (int k = 11; k <= 22; ++k) ind[k] = 0;
    ind[11] = sizeof sDate, ind[12] = 4, ind[19] = sizeof sStart, ind[20] = sizeof sEnd;
    run(seekSt);
    // ind[15] is the indicator of output varid. When it is not null a value was found, and a lower
    // new approval keeps it: approval 1 against stored status 2 returns without writing.
    if (ind[15] != SQL_NULL_DATA && approval < oStatus) return;
    wDate = wStart = ts(stamp);
    // The write covers the same hour the seek looked up.
    wEnd = sEnd;
    wVarid = varid;
    wValue = v;
    wStatus = approval;
    ind[1] = sizeof wDate, ind[2] = 4, ind[3] = 8, ind[6] = sizeof wStart, ind[7] = sizeof wEnd,
    ind[8] = 4;
    ind[4] = putW(wText, text);
    ind[5] = putW(wUser, AuditUser());
    run(writeSt);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  // The last argument 0 keeps any value already set in the environment.
  setenv("TESSERA_SOURCE_DIR", TESSERA_SOURCE_DIR_DEFAULT, 0);
  try {
    auto* pf = testsupport::PrivateFacility::get();
    // A null facility means no test cluster could be found.
    if (!pf) {
      std::fprintf(stderr, "no cluster: set TESSERA_TEST_STATE to a folder with cluster.env\n");
      return 2;
    }
    app().logger = nullptr;  // the log is not what is measured
    CommonFacilityWriter writer{testsupport::testContext()};
    writer.setFacilID(pf->name());
    // The lock date lies before every stamp written, which start at 2024-01-01.
    writer.setLockDate(dt::fromParts(2020, 1, 1));
    const std::string cs = testsupport::postgresConnectionString(pf->cluster(), pf->name());
    // The raw loop uses the writer's facility database, through the same connection string
    // translated for ODBC.
    Raw raw(translateConnectionString(cs, odbc::registeredDrivers()).text);

    // Starting at 1e9 seconds means the first round always replaces it.
    double bestWriter = 1e9, bestRaw = 1e9;
    bool allOk = true;
    for (int round = 0; round < kRounds; ++round) {
      bestWriter = std::min(bestWriter, secondsFor(
                                            [&](int i) {
                                              // Indices run on across rounds, so no stamp repeats.
                                              // With n = 1000, round 2 and i = 5, the index is
                                              // 2005, the value 501.25 and the stamp base + 2005
                                              // hours.
                                              const double v = (round * n + i) * 0.25;
                                              allOk &= writer.WriteToNorvikTessera(
                                                  "H", 97001, base() + (round * n + i) * dt::kHour,
                                                  v, text::numberToText(v), 1);
                                            },
                                            n));
      bestRaw = std::min(bestRaw, secondsFor(
                                      [&](int i) {
                                        const double v = (round * n + i) * 0.25;
                                        // A separate varid keeps the raw rows apart from the
                                        // writer's, so each can be counted.
                                        raw.value(97002, base() + (round * n + i) * dt::kHour, v,
                                                  text::numberToText(v), 1);
                                      },
                                      n));
    }
    auto check = pf->facility();
    // Counted after all rounds; a full run shows kRounds * n rows per varid.
    const double rowsW =
        check->query("select count(*) from dataddh where varid=97001").field(0).toNumber();
    const double rowsR =
        check->query("select count(*) from dataddh where varid=97002").field(0).toNumber();
    std::printf("%d hourly values per round, best of %d rounds, PostgreSQL over loopback\n", n,
                kRounds);
    std::printf("%-34s %12s\n", "way", "values/s");
    std::printf("%-34s %12.0f\n", "CommonFacilityWriter (seek+write)", n / bestWriter);
    std::printf("%-34s %12.0f\n", "raw ODBC loop (seek+write)", n / bestRaw);
    // Throughput is n / seconds, so this equals writer throughput over raw throughput. For
    // example, raw 0.5 s and writer 0.625 s give 0.8.
    std::printf("ratio writer/raw (throughput): %.3f\n", bestRaw / bestWriter);
    std::printf(
        "rows written: writer %.0f, raw %.0f (expected %d each); all writes succeeded: %s\n", rowsW,
        rowsR, kRounds * n, allOk ? "yes" : "no");
  } catch (const std::exception& e) {
    // Failures from setup, ODBC or the writer end here with exit code 1.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
