#pragma once
// Helpers for the CSV output tests: written files read back by an
// independent CSV reader (Python's csv module, strict quoting), raw file
// access, and a small SQLite LIMS whose every result the tests know.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "support/TestSupport.h"

namespace tessera::csvtest {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

inline std::string readBytes(const std::filesystem::path& file) {
  return testsupport::readFile(file);
}
inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  testsupport::writeFile(file, bytes);
}

// The rows of `file` as Python's csv module reads them (strict: a quote
// that is not doubled inside a quoted field is an error). Nothing when the
// reader refuses the file. Fields come back joined by \x1f, rows by \x1e.
inline std::optional<Rows> readCsv(const std::filesystem::path& file) {
  const std::string script =
      "import csv,sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    rows = list(csv.reader(f, strict=True))\n"
      "sys.stdout.write('\\x1e'.join('\\x1f'.join(r) for r in rows))\n";
  // One script per test process, removed with its folder at exit.
  static const testsupport::TempDir scriptDir;
  static const std::filesystem::path scriptFile = [&] {
    auto f = scriptDir.path() / "read.py";
    writeBytes(f, script);
    return f;
  }();
  const std::string cmd = std::string(TESSERA_PYTHON3) + " '" + scriptFile.string() + "' '" +
                          file.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  if (pclose(p) != 0) return std::nullopt;
  Rows rows;
  if (out.empty()) return rows;
  size_t start = 0;
  while (true) {
    size_t end = out.find('\x1e', start);
    std::string line =
        out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    Row row;
    size_t f = 0;
    while (true) {
      size_t g = line.find('\x1f', f);
      row.push_back(line.substr(f, g == std::string::npos ? std::string::npos : g - f));
      if (g == std::string::npos) break;
      f = g + 1;
    }
    rows.push_back(row);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

inline const Row kHeader = {"StartTime", "StopTime", "SampleLocation", "Analyte", "Value"};

// Every line of `file` ends with CR LF and nothing else breaks a line.
inline bool linesEndWithCrLf(const std::filesystem::path& file) {
  const std::string b = readBytes(file);
  if (b.empty() || b.size() < 2 || b.substr(b.size() - 2) != "\r\n") return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) return false;
  return true;
}

// A data row as the file should hold it (StartTime and StopTime equal).
inline Row dataRow(const std::string& stamp, const std::string& location, const std::string& test,
                   const std::string& value) {
  return {stamp, stamp, location, test, value};
}

// A LIMS (tables sample and sampleanalysis) as an SQLite file, filled with
// the rows the test gives.
struct LimsSample {
  std::string id, location, study, sampleDate, updated;
  std::vector<std::pair<std::string, std::optional<std::string>>> results;  // test, result
};

inline bool makeSqliteLims(const std::filesystem::path& file,
                           const std::vector<LimsSample>& samples) {
  testsupport::usePrivateOdbcinst();
  db::Connection cn(testsupport::sqliteConnectionString(file));
  if (!cn.open()) {
    ADD_FAILURE() << cn.lastErrorText();
    return false;
  }
  cn.execute(
      "create table sample (sampleid varchar(40) not null primary key, sampledate datetime, "
      "sampletime datetime, locationid varchar(40), sampletype varchar(40), samplestudy "
      "varchar(40), matrix varchar(40), dateupdated datetime, datecompleted datetime)");
  cn.execute(
      "create table sampleanalysis (sampleid varchar(40) not null, analysisid varchar(40) not "
      "null, result varchar(40), signfield varchar(2), primary key (sampleid, analysisid))");
  for (const LimsSample& s : samples) {
    cn.execute(
        "insert into sample (sampleid, sampledate, locationid, samplestudy, dateupdated) values "
        "(?, ?, ?, ?, ?)",
        {Variant(s.id), Variant(s.sampleDate), Variant(s.location),
         s.study.empty() ? Variant::null() : Variant(s.study), Variant(s.updated)});
    for (const auto& [test, result] : s.results)
      cn.execute("insert into sampleanalysis (sampleid, analysisid, result) values (?, ?, ?)",
                 {Variant(s.id), Variant(test), result ? Variant(*result) : Variant::null()});
  }
  cn.close();
  return true;
}

}  // namespace tessera::csvtest
