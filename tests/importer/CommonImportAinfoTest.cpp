// The additional-info mapping through whole imports of the LIMS small set
// into the test target: mapped query columns land in the "_I" columns the
// map names, for value and comment-only writes alike; a map that is off
// writes no "_I" row at all. Built into the import run tests: the runs
// share the week of the test facilities, so they run one after another in
// one process.
#include <set>

#include "app/SharedServices.h"
#include "importer/CommonAINFOnavigator.h"
#include "importer/ImportRunFixture.h"
#include "support/EngineTestContext.h"

namespace tessera {
namespace {

using namespace importtest;

class AinfoImport : public ImportRun {
 protected:
  void mapRow(int n, const char* enabled, const char* source, const char* target) {
    set(keys::ainfoMapRow(n, "ENABLED"), enabled);
    set(keys::ainfoMapRow(n, "SOURCEID"), source);
    set(keys::ainfoMapRow(n, "TARGETID"), target);
  }
  long ainfoRows() {
    long n = 0;
    for (const char* f : kFacilities)
      for (const char* t : kTables) n += rows(f, std::string(t) + "_i");
    return n;
  }
};

TEST_F(AinfoImport, MappedQueryColumnsLandInTheirColumns) {
  set(keys::AinfoEnabled, "TRUE");
  set(keys::AinfoLogNumberWrites, "TRUE");
  mapRow(1, "TRUE", "sampleid", "SampleId");  // case of either side does not matter
  mapRow(2, "TRUE", "ANALYSISID", "method");
  mapRow(3, "TRUE", "LOCATIONID", "NOSUCHCOLUMN");  // no facility has it
  mapRow(4, "FALSE", "SAMPLETYPE", "LABNOTE");      // disabled
  mapRow(5, "TRUE", "NOTSELECTED", "ANALYST");      // not a column of the query
  CommonAINFOnavigator map{testsupport::testContext()};
  map.LoadMap();
  ASSERT_EQ(map.Count_Map(), 4);

  ASSERT_TRUE(runImport());
  ASSERT_GT(m_import->logicalWrites(), 100);

  // Every sample/analysis pair of the LIMS.
  const Lims l = postgresLims();
  db::Connection lims(
      testsupport::postgresConnectionString(m_cluster, l.database, l.user, l.password));
  ASSERT_TRUE(lims.open()) << lims.lastErrorText();
  std::set<std::pair<std::string, std::string>> pairs;
  auto rs = lims.query("select sampleid, analysisid from sampleanalysis");
  for (const auto& r : rs.rows()) pairs.emplace(r[0].toText(), r[1].toText());

  long written = 0;
  for (const char* f : kFacilities)
    for (const char* t : kTables) {
      SCOPED_TRACE(std::string(f) + " " + t);
      auto i = m_facility[f]->query(
          std::string("select sampleid, method, labnote, analyst, audituser from ") + t +
              "_i where datestamp >= ? and datestamp < ?",
          {Variant::dateTime(at(2026, 1, 3)), Variant::dateTime(at(2026, 1, 14))});
      for (const auto& r : i.rows()) {
        ++written;
        EXPECT_TRUE(pairs.count({r[0].toText(), r[1].toText()}))
            << r[0].toText() << " / " << r[1].toText();
        EXPECT_TRUE(r[2].isNull());
        EXPECT_TRUE(r[3].isNull());
        EXPECT_EQ(r[4].toText(), AuditUser());
      }
    }
  EXPECT_GT(written, 50);

  // A comment-only result ("see note", no value) carries its fields too.
  auto c = m_facility["WWTP1"]->query(
      "select sampleid from datatbl_i where varid = 2003 and datestamp = ?",
      {Variant::dateTime(at(2026, 1, 9))});
  ASSERT_EQ(c.recordCount(), 1);
  EXPECT_FALSE(c.field(0).toText().empty());

  // The column no facility has is said once per facility; the field the
  // query does not select is said at each load and never widens it.
  EXPECT_EQ(runLogCount("'NOSUCHCOLUMN' is not a column of DATATBL_I in facility 'WTP1'"), 1);
  EXPECT_EQ(runLogCount("'NOSUCHCOLUMN' is not a column of DATATBL_I in facility 'WWTP1'"), 1);
  EXPECT_EQ(runLogCount("'NOTSELECTED' is not a column of the LIMS query"), 2);
  EXPECT_GE(runLogCount("Wrote 2 Additional Info field(s) to "), written);
}

// A map that is off, or whose rows are all off, changes nothing: no "_I"
// row, and the values land as without a map.
TEST_F(AinfoImport, DisabledMapWritesNothing) {
  struct Case {
    const char* name;
    const char* master;
    const char* row;
  };
  const Case cases[] = {{"switch off", "FALSE", "TRUE"},
                        {"switch in lower case", "true", "TRUE"},
                        {"rows off", "TRUE", "FALSE"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    clearWeek();
    set(keys::AinfoEnabled, k.master);
    mapRow(1, k.row, "SAMPLEID", "SAMPLEID");
    CommonAINFOnavigator map{testsupport::testContext()};
    map.LoadMap();
    EXPECT_EQ(map.Count_Map(), 0);
    ASSERT_TRUE(runImport());
    EXPECT_GT(m_import->logicalWrites(), 100);
    EXPECT_EQ(ainfoRows(), 0);
  }
}

}  // namespace
}  // namespace tessera
