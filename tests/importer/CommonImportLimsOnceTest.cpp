// One LIMS read per selection and run: facilities with the same range take
// the records the first one loaded, land what separate loads land and log
// the same load lines; facilities with different ranges read separately.
//
// The LIMS is a copy of the cluster's (made by the superuser, dropped
// afterwards) whose `sample` is a view that counts the queries reading it
// in a sequence, so the server itself says how often the LIMS was read.
#include <unistd.h>

#include "importer/ImportRunFixture.h"

namespace tessera {
namespace {

using namespace importtest;

class LimsReadOnce : public ImportRun {
 protected:
  void SetUp() override {
    ImportRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_name = "LIMSONCE_" + std::to_string(::getpid());
    m_admin = open("postgres", superuser());
    m_admin->execute("drop database if exists \"" + m_name + "\" with (force)");
    m_admin->execute("create database \"" + m_name + "\" template \"" +
                     m_cluster.value("TESTDB_LIMS_DATABASE", "LIMS") + "\"");
    auto lims = open(m_name, superuser());
    lims->execute("alter table sample rename to sample_rows");
    lims->execute("create sequence lims_reads");
    // The CTE runs once per query that reads the view.
    lims->execute(
        "create view sample as with r as materialized (select nextval('lims_reads') as n) "
        "select s.* from sample_rows s, r where r.n > 0");
    lims->close();
    useLims({"PostgreSQL Unicode", m_cluster.host + "," + m_cluster.port, m_name,
             m_cluster.value("TESTDB_SUPERUSER", "postgres"),
             m_cluster.value("TESTDB_SUPERUSER_PASSWORD")});
    // Below the per-record detail, where loads are shared.
    m_logger.setVerbosity(3);
  }
  void TearDown() override {
    m_import.reset();  // its LIMS connection
    if (m_admin) {
      try {
        m_admin->execute("drop database if exists \"" + m_name + "\" with (force)");
      } catch (...) {
      }
    }
    ImportRun::TearDown();
  }
  std::string superuser() const { return m_cluster.value("TESTDB_SUPERUSER", "postgres"); }
  std::unique_ptr<db::Connection> open(const std::string& database, const std::string& user) {
    auto cn = std::make_unique<db::Connection>(testsupport::postgresConnectionString(
        m_cluster, database, user, m_cluster.value("TESTDB_SUPERUSER_PASSWORD")));
    if (!cn->open())
      throw std::runtime_error("cannot open " + database + ": " + cn->lastErrorText());
    return cn;
  }
  // Queries that have read the LIMS so far.
  long long limsReads() {
    auto cn = open(m_name, superuser());
    auto rs = cn->query("select case when is_called then last_value else 0 end from lims_reads");
    return static_cast<long long>(rs.field(0).toNumber());
  }
  // Per facility, the lines from "Loading records from source ..." to
  // "Loaded N record(s) ...", without the connection line (only the first
  // load of a source opens one).
  std::vector<std::vector<std::string>> loadBlocks() const {
    std::vector<std::vector<std::string>> blocks;
    bool in = false;
    for (const std::string& l : runLog()) {
      if (l.rfind("Loading records from source", 0) == 0) {
        blocks.emplace_back();
        in = true;
      }
      if (!in) continue;
      if (l.rfind("Connection: ", 0) != 0) blocks.back().push_back(l);
      if (l.rfind("Loaded ", 0) == 0) in = false;
    }
    return blocks;
  }
  std::string m_name;
  std::unique_ptr<db::Connection> m_admin;
};

TEST_F(LimsReadOnce, SameRangeReadsOnceAndLandsWhatSeparateReadsLand) {
  struct Result {
    std::string snapshot;
    std::vector<std::int32_t> counts;
    long long reads = 0;
    long skipped = 0;
  };
  // Every record logged as it is read: each facility loads afresh.
  Result separate;
  {
    clearWeek();
    m_logger.setVerbosity(9);
    const long long before = limsReads();
    ASSERT_TRUE(runImport());
    separate.counts = {m_import->logicalWrites(), m_import->physicalWrites(),
                       m_import->readRecords(), m_import->unreadableResults()};
    m_import.reset();
    separate.reads = limsReads() - before;
    separate.snapshot = snapshot();
    separate.skipped = runLogCount("' was skipped: its sampledate ");
  }
  EXPECT_EQ(separate.reads, 2);
  EXPECT_GE(separate.skipped, 2);
  EXPECT_GT(separate.counts[0], 100);

  for (const char* atOnce : {"1", "2"}) {
    SCOPED_TRACE(std::string("facilities at once: ") + atOnce);
    clearWeek();
    m_logger.setVerbosity(3);
    set(keys::PerformanceParallelFacilities, atOnce);
    const long long before = limsReads();
    ASSERT_TRUE(runImport());
    const std::vector<std::int32_t> counts = {m_import->logicalWrites(), m_import->physicalWrites(),
                                              m_import->readRecords(),
                                              m_import->unreadableResults()};
    const auto blocks = loadBlocks();
    m_import.reset();
    EXPECT_EQ(limsReads() - before, 1) << "the LIMS was read more than once";
    EXPECT_EQ(snapshot(), separate.snapshot);
    EXPECT_EQ(counts, separate.counts);
    // Each facility logs the load lines a fresh load logs: the query, the
    // skipped sample without a date, the count. At once, the facilities'
    // lines interleave: each line is there once per facility.
    EXPECT_EQ(runLogCount("CustomSource.LoadResultRecords() SQL Query  : "), 2);
    EXPECT_EQ(runLogCount("' was skipped: its sampledate "), separate.skipped);
    EXPECT_EQ(runLogCount("Loaded 288 record(s) from source."), 2);
    if (std::string(atOnce) == "1") {
      ASSERT_EQ(blocks.size(), 2u);
      EXPECT_EQ(blocks[0], blocks[1]);
    }
  }
}

// Facilities starting at different stored last runs select different
// ranges: each reads the LIMS itself, and the next run reads again.
TEST_F(LimsReadOnce, DifferentRangesReadSeparately) {
  app().serviceMode = true;
  m_root->execute("delete from g2_server_run where interface_id = 1");
  const double starts[] = {kStart, at(2026, 1, 7)};
  for (int i = 0; i < 2; ++i)
    m_root->insertRow("g2_server_run", {{"interface_id", Variant(1)},
                                        {"filename", Variant(kFacilities[i])},
                                        {"lastrun", Variant::dateTime(starts[i])},
                                        {"audituser", Variant("VIA_M70436")}});
  const long long before = limsReads();
  ASSERT_TRUE(runImport(false, kStart, kEnd, /*storedLastRuns=*/true));
  m_import.reset();
  EXPECT_EQ(limsReads() - before, 2);
  // A new run (the next service cycle) does not reuse the last one's reads.
  ASSERT_TRUE(runImport(false, kStart, kEnd, /*storedLastRuns=*/false));
  m_import.reset();
  EXPECT_EQ(limsReads() - before, 3);
}

}  // namespace
}  // namespace tessera
