// Prepared procedure calls through tessera::db::Command against the same
// calls made with raw ODBC, side by side on one PostgreSQL connection each:
// a seek with output parameters (interleaved with the inputs) and a write.
//
// Usage: db_bench [calls]   (cluster from TESSERA_TEST_STATE/cluster.env)
// Rounds alternate between the two ways so that drift hits both alike;
// the best round of each is reported.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "common/DateTime.h"
#include "db/Command.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Odbc.h"
#include "support/BenchSupport.h"
#include "support/TestSupport.h"

using namespace tessera;
using namespace tessera::db;

namespace {

// Both the layer and the raw ODBC client run these statements on their own connections. The table
// and the functions are temporary, so each connection needs its own copy, and the rows written
// through one connection are never seen by the other. In seekf, the output parameters sit between
// the inputs: slotendtime, the last parameter, is an input again. writef inserts a row or, when
// (varid, datestamp) already exists, overwrites the row's value, text and user.
const char* kSetup[] = {
    "create temp table dd (datestamp timestamp, varid integer, curvalue double precision, "
    "textvalue varchar(255), audituser varchar(50), primary key (varid, datestamp))",
    R"(create function pg_temp.seekf(datestamp_1 timestamp, varid_2 integer,
        out curvalue_3 double precision, out textvalue_4 varchar, out varid_5 integer,
        out audituser varchar, out datestamp_out timestamp, slotendtime timestamp)
      language sql as $$
        select curvalue, textvalue, varid, audituser, datestamp from dd
        where varid = varid_2 and datestamp >= datestamp_1 and datestamp < slotendtime $$)",
    R"(create function pg_temp.writef("date" timestamp, varid integer, value double precision,
        textvalue varchar, audituser varchar) returns void
      language sql as $$
        insert into dd values ("date", varid, value, textvalue, audituser)
        on conflict (varid, datestamp) do update set curvalue = excluded.curvalue,
          textvalue = excluded.textvalue, audituser = excluded.audituser $$)",
};

// Base timestamp: call i uses kDay plus i minutes, so every call gets a datestamp of its own.
const double kDay = dt::fromParts(2024, 3, 1);

// Returns the wall time in seconds for n calls of `call`, using the monotonic steady_clock. The
// calls receive the indices 0 to n-1 in order.
double secondsFor(const std::function<void(int)>& call, int n) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) call(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- through the layer ----
struct Layer {
  Connection cn;
  Command seek, write;
  // The parameter lists follow the procedures' argument order, and setValue and value address
  // parameters by position in these lists. For seek, index 2 is curvalue_3, index 4 is varid_5 and
  // index 7 is slotendtime. The sizes 255 and 50 match the varchar widths of table dd.
  explicit Layer(const std::string& cs)
      : cn(cs),
        seek(cn, "pg_temp.seekf",
             {{"datestamp_1", ParamType::Date},
              {"varid_2", ParamType::Integer},
              {"curvalue_3", ParamType::Double, ParamDirection::Out},
              {"textvalue_4", ParamType::WVarChar, ParamDirection::Out, 255},
              {"varid_5", ParamType::Integer, ParamDirection::Out},
              {"audituser", ParamType::VarChar, ParamDirection::Out, 50},
              {"datestamp_out", ParamType::Date, ParamDirection::Out},
              {"slotendtime", ParamType::Date}}),
        write(cn, "pg_temp.writef",
              {{"date", ParamType::Date},
               {"varid", ParamType::Integer},
               {"value", ParamType::Double},
               {"textvalue", ParamType::WVarChar, ParamDirection::In, 255},
               {"audituser", ParamType::VarChar, ParamDirection::In, 50}}) {
    // The connection must be open before the temporary objects are created on it.
    if (!cn.open()) throw std::runtime_error(cn.lastErrorText());
    for (const char* s : kSetup) cn.execute(s);
  }
  void doWrite(int i) {
    write.setValue(0, Variant::dateTime(kDay + i * dt::kMinute));
    write.setValue(1, 17);
    write.setValue(2, i * 0.5);
    write.setValue(3, "12.5");
    write.setValue(4, "VIA_M70436");
    write.execute();
  }
  double doSeek(int i) {
    const double slot = kDay + i * dt::kMinute;
    seek.setValue(0, Variant::dateTime(slot));
    seek.setValue(1, 17);
    // The seek looks at the half-open slot [slot, slot + 1 minute), which holds exactly the row
    // that doWrite made for the same i.
    seek.setValue(7, Variant::dateTime(slot + dt::kMinute));
    seek.execute();
    // A null varid_5 means the function found no row, and the result is then 0. Otherwise the
    // result is curvalue_3.
    return seek.value(4).isNull() ? 0 : seek.value(2).number();
  }
};

// ---- the same with raw ODBC ----
struct Raw {
  // SQLBindParameter keeps pointers to these member buffers and indicators. A Raw object therefore
  // has to stay where it was built. Each execute reads its inputs from these buffers and writes
  // its outputs into them.
  odbc::Handle dbc, seekSt, writeSt;
  SQL_TIMESTAMP_STRUCT wDate{}, sDate{}, sEnd{}, oDate{};
  SQLINTEGER wVarid = 0, sVarid = 0, oVarid = 0;
  double wValue = 0, oValue = 0;
  SQLWCHAR wText[256], oText[511];
  SQLWCHAR wUser[51], oUser[101];
  // One indicator array serves both statements. The write statement uses ind[1..5] for its
  // parameters 1 to 5. The seek statement uses ind[7 + n] for its parameter n. For example, seek
  // parameter 5, varid_5, uses ind[12].
  SQLLEN ind[16] = {0};

  // Turns a failing ODBC return code into the error that odbc::check raises, using the diagnostics
  // of handle h.
  static void ok(SQLRETURN rc, const odbc::Handle& h, const char* what) {
    odbc::check(rc, h.type(), h.get(), what);
  }

  explicit Raw(const std::string& odbcText) {
    dbc = bench::connectRaw(odbcText);
    seekSt = bench::rawStatement(dbc);
    for (const char* s : kSetup) {
      // Setup runs on seekSt before that statement is prepared. SQL_CLOSE after each statement
      // closes any open cursor, so the next direct execution can run.
      ok(SQLExecDirectA(seekSt.get(), (SQLCHAR*)s, SQL_NTS), seekSt, "setup");
      SQLFreeStmt(seekSt.get(), SQL_CLOSE);
    }
    writeSt = bench::rawStatement(dbc);
    ok(SQLPrepareA(writeSt.get(), (SQLCHAR*)"{call pg_temp.writef(?,?,?,?,?)}", SQL_NTS), writeSt,
       "prepare");
    auto wb = [&](int n, SQLSMALLINT c, SQLSMALLINT t, SQLULEN sz, void* p, SQLLEN len) {
      ok(SQLBindParameter(writeSt.get(), n, SQL_PARAM_INPUT, c, t, sz, 0, p, len, &ind[n]), writeSt,
         "bind");
    };
    // The column size 19 is the length of "yyyy-mm-dd hh:mm:ss", with no fractional seconds.
    wb(1, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &wDate, sizeof wDate);
    wb(2, SQL_C_SLONG, SQL_INTEGER, 10, &wVarid, 4);
    wb(3, SQL_C_DOUBLE, SQL_DOUBLE, 15, &wValue, 8);
    wb(4, SQL_C_WCHAR, SQL_WVARCHAR, 255, wText, sizeof wText);
    // The user name is sent from a wide character buffer but declared as SQL_VARCHAR, the same way
    // the layer declares audituser as VarChar.
    wb(5, SQL_C_WCHAR, SQL_VARCHAR, 50, wUser, sizeof wUser);
    ok(SQLPrepareA(seekSt.get(), (SQLCHAR*)"{call pg_temp.seekf(?,?,?,?,?,?,?,?)}", SQL_NTS),
       seekSt, "prepare");
    auto sb = [&](int n, SQLSMALLINT io, SQLSMALLINT c, SQLSMALLINT t, SQLULEN sz, void* p,
                  SQLLEN len) {
      ok(SQLBindParameter(seekSt.get(), n, io, c, t, sz, 0, p, len, &ind[7 + n]), seekSt, "bind");
    };
    sb(1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &sDate, sizeof sDate);
    sb(2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, &sVarid, 4);
    sb(3, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, &oValue, 8);
    sb(4, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 255, oText, sizeof oText);
    sb(5, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, &oVarid, 4);
    sb(6, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_VARCHAR, 50, oUser, sizeof oUser);
    sb(7, SQL_PARAM_OUTPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &oDate, sizeof oDate);
    sb(8, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &sEnd, sizeof sEnd);
  }
  // Converts a date held as a double into an ODBC timestamp. The fraction field stays zero.
  static SQL_TIMESTAMP_STRUCT ts(double d) {
    auto p = dt::toParts(d);
    SQL_TIMESTAMP_STRUCT t{};
    t.year = p.year, t.month = p.month, t.day = p.day, t.hour = p.hour, t.minute = p.minute,
    t.second = p.second;
    return t;
  }
  // Widens each byte to one SQLWCHAR and writes no terminator. The returned length is in bytes, as
  // the indicator needs: with 2-byte SQLWCHAR, "12.5" gives 8.
  static SQLLEN putW(SQLWCHAR* dst, const char* s) {
    size_t n = std::strlen(s);
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<SQLWCHAR>(s[i]);
    return static_cast<SQLLEN>(n * sizeof(SQLWCHAR));
  }
  // SQL_NO_DATA is accepted as success. Any remaining result sets are read through and the cursor
  // is closed, so the same prepared statement can execute again.
  void run(const odbc::Handle& st) {
    SQLRETURN rc = SQLExecute(st.get());
    if (rc != SQL_NO_DATA) ok(rc, st, "execute");
    while (SQL_SUCCEEDED(SQLMoreResults(st.get()))) {
    }
    SQLFreeStmt(st.get(), SQL_CLOSE);
  }
  void doWrite(int i) {
    wDate = ts(kDay + i * dt::kMinute);
    wVarid = 17;
    wValue = i * 0.5;
    // For input parameters, the indicators carry the byte lengths: 4 for SQLINTEGER and 8 for
    // double.
    ind[1] = sizeof wDate, ind[2] = 4, ind[3] = 8;
    ind[4] = putW(wText, "12.5");
    ind[5] = putW(wUser, "VIA_M70436");
    run(writeSt);
  }
  double doSeek(int i) {
    const double slot = kDay + i * dt::kMinute;
    sDate = ts(slot);
    sEnd = ts(slot + dt::kMinute);
    sVarid = 17;
    // All of the seek's indicators, ind[8..15], are cleared so that no output indicator is left
    // over from the previous call. Then the three inputs get their lengths: ind[8] for parameter
    // 1, ind[9] for parameter 2 and ind[15] for parameter 8.
    for (int k = 8; k < 16; ++k) ind[k] = 0;
    ind[8] = sizeof sDate, ind[9] = 4, ind[15] = sizeof sEnd;
    run(seekSt);
    // ind[12] is the indicator of varid_5. SQL_NULL_DATA there means no row was found, and the
    // result is 0, the same rule the layer applies.
    return ind[12] == SQL_NULL_DATA ? 0 : oValue;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Calls per round, 5000 by default. An argument that is not a number makes atoi return 0, and
  // then no calls are made.
  const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
  testsupport::usePrivateOdbcinst();
  auto c = testsupport::cluster();
  if (!c) {
    std::fprintf(stderr, "no cluster: set TESSERA_TEST_STATE to a folder with cluster.env\n");
    return 2;
  }
  const std::string cs = testsupport::postgresConnectionString(*c);
  try {
    Layer layer(cs);
    // The raw client connects with the ODBC text produced by translating the layer's connection
    // string against the installed drivers.
    Raw raw(translateConnectionString(cs, odbc::registeredDrivers()).text);
    // Each best time starts high, so the first round always replaces it.
    double best[4] = {1e9, 1e9, 1e9, 1e9};  // layer write, raw write, layer seek, raw seek
    // Every seek result is added into sink, and sink is printed as the checksum, so the results of
    // the seeks are used.
    double sink = 0;
    for (int round = 0; round < 5; ++round) {
      // The index round * n + i gives every call of every round a new minute; with n = 5000, round
      // 1 starts at kDay + 5000 minutes. Within a round, the seeks use the same indices as that
      // round's writes, so each seek finds the row that its own client wrote.
      best[0] = std::min(best[0], secondsFor([&](int i) { layer.doWrite(round * n + i); }, n));
      best[1] = std::min(best[1], secondsFor([&](int i) { raw.doWrite(round * n + i); }, n));
      best[2] =
          std::min(best[2], secondsFor([&](int i) { sink += layer.doSeek(round * n + i); }, n));
      best[3] = std::min(best[3], secondsFor([&](int i) { sink += raw.doSeek(round * n + i); }, n));
    }
    std::printf("%d calls per round, best of 5 rounds, PostgreSQL over loopback (checksum %.1f)\n",
                n, sink);
    std::printf("%-28s %12s %12s %8s\n", "call", "layer/s", "raw ODBC/s", "ratio");
    // The rate is n divided by the best time. The ratio is layer time over raw time.
    std::printf("%-28s %12.0f %12.0f %8.3f\n", "write (5 inputs)", n / best[0], n / best[1],
                best[0] / best[1]);
    std::printf("%-28s %12.0f %12.0f %8.3f\n", "seek (3 in, 5 out)", n / best[2], n / best[3],
                best[2] / best[3]);
    std::printf("ratio = layer time / raw time (1.05 = 5%% overhead)\n");
  } catch (const DbError& e) {
    // Reports the database error's number and description, and the program exits with 1.
    std::fprintf(stderr, "%ld - %s\n", e.number(), e.description().c_str());
    return 1;
  }
  return 0;
}
