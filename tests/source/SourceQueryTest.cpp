// The texts the LIMS source builds without a database: connection strings,
// date literals, the result query and the table-owner rule.
#include <gtest/gtest.h>

#include "common/DateTime.h"
#include "common/Error.h"
#include "source/CustomSource.h"
#include "support/EngineTestContext.h"

using namespace tessera;

// DBMS types 1 to 3 each give their own connection-string shape from the same six arguments, and
// types 0 and 4 give an empty string. Only type 2 carries Initial Catalog, and type 3 leaves out
// Persist Security Info, OLE DB Services and Application Name.
TEST(SourceConnectionString, OneShapePerDbmsType) {
  struct {
    int type;
    const char* expected;
  } cases[] = {
      {1,
       "Provider=OraOLEDB.Oracle;Persist Security Info=False;Data Source=LIMSPROD;User ID=lab;"
       "Password=pw;OLE DB Services =-2;Application Name=70436;FetchSize=500;"},
      {2,
       "Provider=OraOLEDB.Oracle;Persist Security Info=False;Data Source=LIMSPROD;Initial "
       "Catalog=vede;User ID=lab;Password=pw;OLE DB Services =-2;Application "
       "Name=70436;FetchSize=500;"},
      {3, "Provider=OraOLEDB.Oracle;Data Source=LIMSPROD;User ID=lab;Password=pw;FetchSize=500;"},
      {0, ""},
      {4, ""},
  };
  // The customization text, the last argument, is appended as written at the very end, after
  // FetchSize's neighbours for types 1 and 2 and right after Password for type 3.
  for (const auto& c : cases)
    EXPECT_EQ(SourceConnectionString(c.type, "OraOLEDB.Oracle", "LIMSPROD", "vede", "lab", "pw",
                                     "FetchSize=500;"),
              c.expected)
        << c.type;
  // Connecting braces each value; logging masks every password, also one
  // inside the customization text, and keeps the rest as written.
  EXPECT_EQ(SourceConnectionStringToOpen(2, "SQLNCLI", "srv", "LIMS", "lab", "pa;ss}", "x=1;"),
            "Provider={SQLNCLI};Persist Security Info=False;Data Source={srv};Initial "
            "Catalog={LIMS};User ID={lab};Password={pa;ss}}};OLE DB Services =-2;Application "
            "Name=70436;x=1;");
  // The password inside the Jet customization is masked like the User ID's own, and here the
  // customization comes back ending in ';' ("Mode=Read" becomes "Mode=Read;").
  EXPECT_EQ(MaskedSourceConnectionString(3, "Microsoft.Jet.OLEDB.4.0", "C:\\l.mdb", "", "u",
                                         "Jet OLEDB:Database Password=dbpw;Mode=Read"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\l.mdb;User ID=u;Password=###;Jet "
            "OLEDB:Database Password=###;Mode=Read;");
  // With no password inside the customization, that text is kept exactly as written, the space
  // after ';' included and with no ';' appended.
  EXPECT_EQ(MaskedSourceConnectionString(3, "P", "s", "", "u", "Mode=Read; Extended=1"),
            "Provider=P;Data Source=s;User ID=u;Password=###;Mode=Read; Extended=1");
}

// Type 1 builds an Oracle TO_DATE padded by a space on each side, type 2 a quoted ISO text, type 3
// a #-delimited text that drops the time at midnight, and type 0 an empty string.
TEST(SourceDateLiteral, ShapesPerDbmsTypeAndTwelveHourEdges) {
  struct {
    double date;
    int type;
    const char* expected;
  } cases[] = {
      {dt::fromParts(2026, 1, 5, 14, 5, 9), 1,
       " TO_DATE('05-Jan-2026 02:05:09 PM', 'dd-Mon-yyyy HH:MI:SS AM') "},
      {dt::fromParts(2026, 1, 5, 0, 30, 0), 1,
       " TO_DATE('05-Jan-2026 12:30:00 AM', 'dd-Mon-yyyy HH:MI:SS AM') "},
      {dt::fromParts(2026, 12, 31, 12, 0, 0), 1,
       " TO_DATE('31-Dec-2026 12:00:00 PM', 'dd-Mon-yyyy HH:MI:SS AM') "},
      {dt::fromParts(2026, 1, 5, 14, 5, 9), 2, "'2026-01-05 14:05:09'"},
      {dt::fromParts(2026, 1, 5), 2, "'2026-01-05 00:00:00'"},
      {dt::fromParts(2026, 1, 5, 14, 5, 9), 3, "#1/5/2026 2:05:09 PM#"},
      {dt::fromParts(2026, 1, 5), 3, "#1/5/2026#"},
      {dt::fromParts(2026, 1, 5), 0, ""},
  };
  // The twelve-hour edges: hour 0 shows as 12 AM, hour 12 as 12 PM and hour 14 as 02 PM for type 1
  // but as 2 PM for type 3, which pads neither hour, month nor day.
  for (const auto& c : cases) EXPECT_EQ(SourceDateLiteral(c.date, c.type), c.expected) << c.type;
}

namespace {
// Functions, not statics: the date helpers' own tables may not be ready
// while this file's statics are initialised.
double rangeStart() {
  return dt::fromParts(2026, 1, 5);
}
// The window is half-open: the queries below test >= rangeStart and < rangeEnd, so a row stamped
// exactly at midnight on the 12th falls outside it.
double rangeEnd() {
  return dt::fromParts(2026, 1, 12);
}
}  // namespace

// One options object runs through three builds, each changing only some fields, so every later
// expectation also rests on the earlier assignments, such as dbmsType 2 in the second build.
TEST(BuildResultQuery, SelectionsAsWritten) {
  SourceQueryOptions o;
  o.dbmsType = 2;
  // "TRUE" picks the SAMPLETYPE column, "FALSE" SAMPLESTUDY and "MATRIX" MATRIX, placed right
  // after s.locationid.
  o.sampleType = "TRUE";
  // "TRUE" leaves s.sampletime out of the select list; "false" in the next build puts it back
  // after s.sampledate.
  o.sampleDateOnly = "TRUE";
  // "update" filters and orders by s.dateupdated, and "Complete" below by s.datecompleted, so the
  // setting is matched without regard to case.
  o.selectionDateField = "update";
  EXPECT_EQ(BuildResultQuery(o, rangeStart(), rangeEnd()).sql,
            "select s.sampledate, a.analysisid, s.locationid,s.SAMPLETYPE, a.result, a.signfield, "
            "s.sampleid, s.dateupdated, s.datecompleted from sample s, sampleanalysis a where "
            "s.sampleid=a.sampleid and s.dateupdated >= '2026-01-05 00:00:00' and s.dateupdated < "
            "'2026-01-12 00:00:00' and result is not null order by s.dateupdated");

  o.selectionDateField = "Complete";
  o.sampleDateOnly = "false";
  o.sampleType = "FALSE";
  EXPECT_EQ(
      BuildResultQuery(o, rangeStart(), rangeEnd()).sql,
      "select s.sampledate, s.sampletime, a.analysisid, s.locationid,s.SAMPLESTUDY, a.result, "
      "a.signfield, s.sampleid, s.dateupdated, s.datecompleted from sample s, sampleanalysis a "
      "where s.sampleid=a.sampleid and s.datecompleted >= '2026-01-05 00:00:00' and "
      "s.datecompleted < '2026-01-12 00:00:00' and result is not null order by "
      "s.datecompleted");

  // Both dates, on Oracle with an owner: a UNION ordered by output names.
  o.dbmsType = 1;
  // Only on type 1 does the owner prefix both table names.
  o.tableOwner = "LIMS";
  // "BOTH" joins two selects, one per date column, with UNION, and each adds "s.sampledate is not
  // null"; the order by names the output columns without the s. alias.
  o.selectionDateField = "BOTH";
  o.sampleType = "MATRIX";
  o.sampleDateOnly = "TRUE";
  const std::string b =
      "select s.sampledate, a.analysisid, s.locationid,s.MATRIX, a.result, a.signfield, "
      "s.sampleid, s.dateupdated, s.datecompleted from LIMS.sample s, LIMS.sampleanalysis a where "
      "s.sampleid=a.sampleid and result is not null and s.sampledate is not null ";
  const std::string l1 = " TO_DATE('05-Jan-2026 12:00:00 AM', 'dd-Mon-yyyy HH:MI:SS AM') ";
  const std::string l2 = " TO_DATE('12-Jan-2026 12:00:00 AM', 'dd-Mon-yyyy HH:MI:SS AM') ";
  EXPECT_EQ(BuildResultQuery(o, rangeStart(), rangeEnd()).sql,
            b + " and (s.dateupdated >= " + l1 + " AND s.dateupdated < " + l2 + ")  UNION  " + b +
                " and (s.datecompleted >= " + l1 + " AND s.datecompleted < " + l2 +
                ")  order by dateupdated, datecompleted");
}

// Settings are trimmed and matched without regard to case (" TRUE ", "true"); for sampleDateOnly,
// "yes" and "" count as false, so the sample time is selected. An empty or unrecognised selection
// ("DateUpdated") orders like "BOTH".
TEST(BuildResultQuery, SettingRules) {
  struct {
    const char* sampleType;
    const char* dateOnly;
    const char* selection;
    const char* column;
    bool selectsTime, usesTime;
    const char* orderBy;
  } cases[] = {
      {"TRUE", "TRUE", "UPDATE", "SAMPLETYPE", false, false, "order by s.dateupdated"},
      {" TRUE ", "true", "update", "SAMPLETYPE", false, false, "order by s.dateupdated"},
      {"True", "FALSE", "COMPLETE", "MATRIX", true, true,
       "order by s.datecompleted"},  // template default
      {"FALSE", "False", "", "SAMPLESTUDY", true, true, "order by dateupdated, datecompleted"},
      {"MATRIX", "yes", "DateUpdated", "MATRIX", true, false,
       "order by dateupdated, datecompleted"},
      {"", "", "BOTH", "MATRIX", true, false, "order by dateupdated, datecompleted"},
  };
  for (const auto& c : cases) {
    // Positional: dbms type, sample type, table owner, sample-date-only and selection field.
    SourceQueryOptions o{2, c.sampleType, "", c.dateOnly, c.selection};
    SourceQuery q = BuildResultQuery(o, rangeStart(), rangeEnd());
    SCOPED_TRACE(std::string(c.sampleType) + "/" + c.dateOnly + "/" + c.selection);
    EXPECT_EQ(q.sampleColumn, c.column);
    EXPECT_EQ(q.selectsSampleTime, c.selectsTime);
    EXPECT_EQ(q.usesSampleTime, c.usesTime);
    // Ties the flag to the SQL text itself, so the two cannot disagree.
    EXPECT_EQ(q.selectsSampleTime, q.sql.find("s.sampletime") != std::string::npos);
    // Commas on both sides make sure the whole column name stands in the select list, not only
    // part of a longer name.
    EXPECT_NE(q.sql.find(std::string(",s.") + c.column + ","), std::string::npos);
    EXPECT_TRUE(q.sql.ends_with(c.orderBy)) << q.sql;
  }
}

// The owner is trimmed and used only on type 1, where it must start with a letter or underscore
// and go on with letters, digits, '_', '$' or '#'. Dots, quotes, spaces, a leading digit,
// non-ASCII bytes and 129 characters are refused; a blank owner adds no prefix.
TEST(BuildResultQuery, TableOwnerOnlyOnOracleAndOnlyAnIdentifier) {
  struct {
    int type;
    const char* owner;
    const char* from;  // nullptr: refused
  } cases[] = {
      {1, "LIMS", "from LIMS.sample s, LIMS.sampleanalysis a "},
      {1, "  LIMS  ", "from LIMS.sample s, LIMS.sampleanalysis a "},
      {1, "lab_data$1#", "from lab_data$1#.sample s, lab_data$1#.sampleanalysis a "},
      {1, "_x", "from _x.sample s, _x.sampleanalysis a "},
      {1, "", "from sample s, sampleanalysis a "},
      {1, "   ", "from sample s, sampleanalysis a "},
      {2, "LIMS", "from sample s, sampleanalysis a "},
      {3, "x; drop table sample", "from sample s, sampleanalysis a "},  // unused there
      {1, "LIMS; drop table sample --", nullptr},
      {1, "LIMS.x", nullptr},
      {1, "\"LIMS\"", nullptr},
      {1, "1LIMS", nullptr},
      {1, "LI MS", nullptr},
      {1, "LIMS'", nullptr},
      {1, "Lab\xC3\xA9", nullptr},
      {1, std::string(129, 'a').c_str(), nullptr},
  };
  for (const auto& c : cases) {
    SourceQueryOptions o{c.type, "FALSE", c.owner, "TRUE", "UPDATE"};
    SCOPED_TRACE(std::to_string(c.type) + " [" + c.owner + "]");
    if (c.from) {
      EXPECT_NE(BuildResultQuery(o, rangeStart(), rangeEnd()).sql.find(c.from), std::string::npos);
    } else {
      // A refused owner must throw NumberedError with kInvalidTableOwnerError, naming the
      // M70436\TABLEOWNER setting in its description; ADD_FAILURE runs only when nothing was
      // thrown.
      try {
        BuildResultQuery(o, rangeStart(), rangeEnd());
        ADD_FAILURE() << "accepted";
      } catch (const NumberedError& e) {
        EXPECT_EQ(e.number(), CustomSource::kInvalidTableOwnerError);
        EXPECT_NE(e.description().find("M70436\\TABLEOWNER"), std::string::npos);
        EXPECT_NE(e.description().find("not a valid identifier"), std::string::npos);
      }
    }
  }
}

// A CustomSource that has loaded nothing reports no records, stands at EOF, has no current record
// and does not hold the last run date.
TEST(CustomSource, StateWithoutALoad) {
  CustomSource s{testsupport::testContext()};
  EXPECT_EQ(s.RecordCount(), 0);
  EXPECT_TRUE(s.EOF_LimsRec());
  EXPECT_EQ(s.Get_LimsRec(), nullptr);
  EXPECT_FALSE(s.HoldLastRundate());
  // The log line keeps both labels with empty values, each followed by a tab.
  EXPECT_EQ(s.LogCustomSourceQuery(), "[SourceTag:] \t[SourceStat:] \t");
  // No configuration at all: the window's helper answers "".
  EXPECT_EQ(GenerateSourceConnString(testsupport::testContext(), true), "");
}
