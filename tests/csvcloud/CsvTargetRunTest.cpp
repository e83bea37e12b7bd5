// Whole runs with CSV output and the target's variables: collector 1 of the
// test cluster (facilities WTP1 and WWTP1) and the small LIMS set as an
// SQLite file, for 2026-01-05 .. 2026-01-12. The target gives variables and
// lock dates and receives nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "csvcloud/CsvTestSupport.h"
#include "db/Connection.h"
#include "run/InterfaceRun.h"
#include "source/SourceTestEnv.h"
#include "support/EngineTestContext.h"

using namespace tessera;
using csvtest::kHeader;
using csvtest::Rows;

namespace {

double at(int y, int mo, int d) {
  return dt::fromParts(y, mo, d);
}

class CsvTargetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster";
    m_cluster = *c;
    h = std::make_unique<sourcetest::AppHarness>(0);
    h->set(keys::TargetProvider, "PostgreSQL Unicode");
    h->set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
    h->set(keys::SchemaPassword, m_cluster.password);
    h->set(keys::G2ServerInterfaceId, "1");
    sourcetest::sqliteSource(testsupport::smallSqliteLims()).applyTo(*h);
    app().echoActivityAlways = true;

    out = dir.path().string() + "/";
    CsvSettings& csv = app().csv;
    csv.output = true;
    csv.outPath = out;
    csv.outFileName = "tessera.csv";
    csv.overwrite = true;
  }
  void TearDown() override { h.reset(); }

  RunOutcome importWeek(InterfaceRun& run) {
    h->activity.lines.clear();
    return run.ImportAllForRange(false, at(2026, 1, 5), at(2026, 1, 12));
  }
  long count(const std::string& line) const {
    return std::count(h->activity.lines.begin(), h->activity.lines.end(), line);
  }
  long countPrefix(const std::string& prefix) const {
    return std::count_if(h->activity.lines.begin(), h->activity.lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Rows of the facility tables dated in the imported week.
  long targetRows() {
    long n = 0;
    for (const char* facility : {"WTP1", "WWTP1"}) {
      db::Connection cn(testsupport::postgresConnectionString(m_cluster, facility));
      EXPECT_TRUE(cn.open()) << cn.lastErrorText();
      for (const char* t : {"datatbl", "datadd4", "datadd3", "dataddf", "datadd5", "datadd1",
                            "dataddh", "datatbl_c", "dataddh_c", "logbookentries"})
        n += static_cast<long>(
            cn.query(std::string("select count(*) as n from ") + t +
                     " where datestamp >= '2026-01-03' and datestamp < '2026-01-14'")
                .field("n")
                .toNumber(0));
    }
    return n;
  }
  static Rows data(const Rows& rows) {
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), kHeader);
    return Rows(rows.begin() + 1, rows.end());
  }

  testsupport::Cluster m_cluster;
  testsupport::TempDir dir;
  std::string out;
  std::unique_ptr<sourcetest::AppHarness> h;
};

TEST_F(CsvTargetRun, AllFacilitiesGoToOneFileAndNothingToTheTarget) {
  const long before = targetRows();
  InterfaceRun run{testsupport::testContext()};
  ASSERT_EQ(importWeek(run), RunOutcome::Succeeded);
  EXPECT_EQ(count("Import started. Output to CSV."), 1);
  EXPECT_EQ(count("Import started."), 0);
  EXPECT_EQ(count("Import was successful."), 1);
  EXPECT_EQ(targetRows(), before);

  ASSERT_EQ(run.csvFilesWritten(), std::vector<std::string>{out + "tessera.csv"});
  EXPECT_TRUE(csvtest::linesEndWithCrLf(out + "tessera.csv"));
  auto rows = csvtest::readCsv(out + "tessera.csv");
  ASSERT_TRUE(rows);
  const Rows lines = data(*rows);
  EXPECT_EQ(static_cast<long>(lines.size()), countPrefix("Wrote Data "));

  // Both facilities' values are in the one file (overwrite "YES" empties
  // it once per run), each line with the keys of a linked variable.
  std::set<std::string> locations;
  for (const auto& r : lines) {
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], r[1]);
    EXPECT_TRUE(dt::parse(r[0], "yyyy/m/d h:nn").has_value()) << r[0];
    locations.insert(r[2]);
  }
  EXPECT_EQ(locations, (std::set<std::string>{"RAW-WATER", "FINISHED", "INFLUENT", "EFFLUENT"}));

  // Raw water pH (variable 1001: daily, 2 decimals, no symbols) against the
  // LIMS itself.
  db::Connection lims(testsupport::sqliteConnectionString(testsupport::smallSqliteLims()));
  ASSERT_TRUE(lims.open()) << lims.lastErrorText();
  auto rs = lims.query(
      "select s.sampledate, a.result, a.signfield from sample s, sampleanalysis a where "
      "s.sampleid = a.sampleid and s.locationid = 'RAW-WATER' and a.analysisid = 'PH' and "
      "s.dateupdated >= '2026-01-05 00:00:00' and s.dateupdated < '2026-01-12 00:00:00' and "
      "a.result is not null");
  std::multiset<std::string> expected, written;
  for (; !rs.eof(); rs.moveNext()) {
    if (rs.field("sampledate").isNull()) continue;  // the source passes these over
    const std::string result = rs.field("signfield").toText() + rs.field("result").toText();
    if (!text::isNumeric(result)) continue;
    expected.insert(dt::format(dt::dateOnly(rs.field("sampledate").toDate()), "yyyy/m/d h:nn") +
                    " " + text::numberToText(RoundValue(*text::parseNumber(result), 2)));
  }
  for (const auto& r : lines)
    if (r[2] == "RAW-WATER" && r[3] == "PH") written.insert(r[0] + " " + r[4]);
  EXPECT_GE(expected.size(), 10u);
  EXPECT_EQ(written, expected);
}

TEST_F(CsvTargetRun, SplitFilesAreAllUploadedAndAppendingKeepsEarlierRuns) {
  InterfaceRun first{testsupport::testContext()};
  ASSERT_EQ(importWeek(first), RunOutcome::Succeeded);
  const Rows all = data(*csvtest::readCsv(out + "tessera.csv"));
  ASSERT_GT(all.size(), 40u);

  // Split at 25 lines, and upload what the run wrote: each facility's
  // files when that facility ends (its own set, split on its own), read
  // here as they are at that moment.
  std::filesystem::remove(out + "tessera.csv");
  h->set(keys::CsvOutMaxRows, "25");
  app().csv.upload = true;
  std::vector<std::vector<std::string>> uploads;
  std::vector<Rows> sent;
  InterfaceRun split{testsupport::testContext()};
  split.setCsvUploader([&](const std::vector<std::string>& files) {
    uploads.push_back(files);
    Rows facility;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i], out + (i ? "tessera(" + std::to_string(i) + ").csv" : "tessera.csv"));
      auto rows = csvtest::readCsv(files[i]);
      EXPECT_TRUE(rows);
      if (!rows) continue;
      const Rows part = data(*rows);
      EXPECT_LE(part.size(), 25u);
      if (i + 1 < files.size()) {
        EXPECT_EQ(part.size(), 25u);
      }
      facility.insert(facility.end(), part.begin(), part.end());
    }
    sent.push_back(facility);
    return true;
  });
  ASSERT_EQ(importWeek(split), RunOutcome::Succeeded);
  ASSERT_EQ(uploads.size(), 2u);  // WTP1 and WWTP1
  EXPECT_EQ(count("File upload succeeded."), 2);
  Rows joined;
  for (size_t u = 0; u < uploads.size(); ++u) {
    EXPECT_EQ(uploads[u].size(), (sent[u].size() + 24) / 25);
    joined.insert(joined.end(), sent[u].begin(), sent[u].end());
  }
  EXPECT_EQ(joined, all);

  // Append: a second run adds its lines below the first run's, no header.
  h->set(keys::CsvOutMaxRows, "");
  app().csv.upload = false;
  app().csv.overwrite = false;
  std::filesystem::remove(out + "tessera.csv");
  for (int i = 0; i < 2; ++i) {
    InterfaceRun again{testsupport::testContext()};
    ASSERT_EQ(importWeek(again), RunOutcome::Succeeded);
  }
  Rows twice = all;
  twice.insert(twice.end(), all.begin(), all.end());
  EXPECT_EQ(data(*csvtest::readCsv(out + "tessera.csv")), twice);
}

// A scheduled CSV run with upload: a facility's last run is stored only
// after its files were uploaded. The facility whose upload fails keeps its
// last run (the next run sends the range again); the other advances.
TEST_F(CsvTargetRun, LastRunAdvancesOnlyAfterTheFacilitysUpload) {
  app().serviceMode = true;
  h->box.setSilentOperation(true);
  app().csv.upload = true;
  db::Connection root(testsupport::postgresConnectionString(m_cluster, "VIZEDER"));
  ASSERT_TRUE(root.open()) << root.lastErrorText();
  const db::Recordset saved = root.query(
      "select interface_id, filename, lastrun, workstation, netuser, ip, localpath, audituser, "
      "audittimestamp from g2_server_run where interface_id = 1");
  root.execute("delete from g2_server_run where interface_id = 1");
  for (const char* f : {"WTP1", "WWTP1"})
    root.insertRow("g2_server_run", {{"interface_id", Variant(1)},
                                     {"filename", Variant(f)},
                                     {"lastrun", Variant::dateTime(at(2026, 1, 5))},
                                     {"audituser", Variant("VIA_M70436")}});

  std::vector<std::string> facilities;
  InterfaceRun run{testsupport::testContext()};
  run.setCsvUploader([&](const std::vector<std::string>&) {
    // The facilities are imported in id order: WTP1's upload fails.
    facilities.push_back(facilities.empty() ? "WTP1" : "WWTP1");
    return facilities.size() > 1;
  });
  h->activity.lines.clear();
  EXPECT_EQ(run.ImportAll(false), RunOutcome::UploadFailed);
  std::map<std::string, double> lastRuns;
  auto rs = root.query("select filename, lastrun from g2_server_run where interface_id = 1");
  for (; !rs.eof(); rs.moveNext()) lastRuns[rs.field(0).toText()] = rs.field(1).toDate();

  root.execute("delete from g2_server_run where interface_id = 1");
  for (const auto& row : saved.rows()) {
    db::ColumnValues values;
    for (int i = 0; i < saved.fieldCount(); ++i)
      values.emplace_back(saved.fieldNames()[static_cast<size_t>(i)], row[static_cast<size_t>(i)]);
    root.insertRow("g2_server_run", values);
  }

  EXPECT_EQ(facilities.size(), 2u);
  EXPECT_EQ(count("File upload failed."), 1);
  EXPECT_EQ(count("File upload succeeded."), 1);
  EXPECT_EQ(count("Import terminated with error(s)."), 1);
  EXPECT_EQ(lastRuns["WTP1"], at(2026, 1, 5));
  EXPECT_GT(lastRuns["WWTP1"], at(2026, 1, 12));  // to now
}

}  // namespace
