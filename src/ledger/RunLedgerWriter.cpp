// The run ledger's writer: the thread that talks to the file, and the
// batches of rows it writes (RowBatch).
#include "ledger/RunLedgerWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "platform/Performance.h"

namespace tessera::ledger {

namespace {

// "yyyy-mm-dd HH:nn:ss" appended to `out`: the ledger writes thousands of
// them per run, where a formatted print costs more than the rest of a row.
void appendLedgerTime(std::string& out, double d) {
  const dt::Parts p = dt::toParts(d);
  if (p.year < 0 || p.year > 9999) {
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month,
                                p.day, p.hour, p.minute, p.second);
    out.append(buf, static_cast<size_t>(std::max(n, 0)));
    return;
  }
  char buf[19];
  auto two = [&](int at, int v) {
    buf[at] = static_cast<char>('0' + v / 10);
    buf[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, p.year / 100);
  two(2, p.year % 100);
  buf[4] = '-';
  two(5, p.month);
  buf[7] = '-';
  two(8, p.day);
  buf[10] = ' ';
  two(11, p.hour);
  buf[13] = ':';
  two(14, p.minute);
  buf[16] = ':';
  two(17, p.second);
  out.append(buf, sizeof buf);
}

std::string errorText(const std::exception& e) {
  if (auto* n = dynamic_cast<const NumberedError*>(&e))
    return std::to_string(n->number()) + " - " + n->description();
  return e.what();
}

}  // namespace

RunLedger::Writer::Writer() : m_thread([this] { run(); }) {}

RunLedger::Writer::~Writer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void RunLedger::Writer::post(const char* what, Job job) noexcept {
  if (m_failed) return;
  try {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_jobs.emplace_back(what, std::move(job));
    }
    m_wake.notify_one();
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failed) m_error = std::string("unable to ") + what + " (" + e.what() + ")";
    m_failed = true;
  }
}

void RunLedger::Writer::waitIdle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_idle.wait(lock, [&] { return m_jobs.empty() && !m_busy; });
}

void RunLedger::Writer::run() {
  // Background work: where the machine is busy, the import goes first.
  platform::lowerThreadPriority();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
    if (m_jobs.empty()) return;
    auto [what, job] = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_busy = true;
    lock.unlock();
    if (!m_failed) {
      try {
        job(*this);
      } catch (const std::exception& e) {
        fail(what, errorText(e));
      } catch (...) {
        fail(what, "unknown error");
      }
    }
    lock.lock();
    if (!m_leftOut.empty()) {
      m_leftOutTaken.insert(m_leftOutTaken.end(), std::make_move_iterator(m_leftOut.begin()),
                            std::make_move_iterator(m_leftOut.end()));
      m_leftOut.clear();
    }
    m_busy = false;
    if (m_jobs.empty()) m_idle.notify_all();
  }
}

void RunLedger::Writer::fail(const char* what, const std::string& error) {
  if (m_cnn) {
    // `error` is what the ledger reports; what these add would only
    // repeat that the connection is unusable.
    try {
      m_cnn->rollback();
    } catch (const std::exception&) {
    }
    try {
      m_cnn->close();
    } catch (const std::exception&) {
    }
    m_cnn.reset();
  }
  transactionOf.clear();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_error = std::string("unable to ") + what + " (" + error + ")";
  m_failed = true;
  m_jobs.clear();
}

std::string ledgerTime(double d) {
  std::string s;
  appendLedgerTime(s, d);
  return s;
}

RowBatch::RowBatch(std::string table, std::vector<std::string> fixedColumns,
                   std::vector<std::string> columns)
    : m_table(table) {
  std::string names, cells;
  for (const std::string& f : fixedColumns) {
    names += (names.empty() ? "" : ", ") + f;
    cells += (cells.empty() ? "?" : ", ?");
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    names += (names.empty() ? "" : ", ") + columns[i];
    cells += (cells.empty() ? "" : ", ") + std::string("json_extract(value, '$[") +
             std::to_string(i) + "]')";
  }
  // Each row's text is taken from json_each once: referred to directly,
  // json_each would make it anew for every column read from it.
  m_sql = "INSERT INTO " + table + " (" + names +
          ") WITH r(value) AS MATERIALIZED (SELECT value FROM json_each(?)) SELECT " + cells +
          " FROM r";
}

void RowBatch::beginRow() {
  m_json += m_rows == 0 ? "[" : ",";
  m_rowStarts.push_back(m_json.size());
  m_json += '[';
  m_firstCell = true;
}

void RowBatch::endRow() {
  m_json += ']';
  ++m_rows;
}

void RowBatch::separator() {
  if (!m_firstCell) m_json += ',';
  m_firstCell = false;
}

void RowBatch::null() {
  separator();
  m_json += "null";
}

void RowBatch::text(std::string_view s) {
  separator();
  appendJsonText(m_json, s);
}

void RowBatch::appendJsonText(std::string& out, std::string_view s) {
  out += '"';
  size_t plain = 0;  // the start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out += '"';
}

void RowBatch::number(double d) {
  if (!std::isfinite(d)) return null();
  separator();
  // The shortest text that reads back as the same double.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  m_json.append(buf, r.ptr);
}

void RowBatch::integer(long long i) {
  separator();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  m_json.append(buf, r.ptr);
}

void RowBatch::time(double d) {
  if (d == 0) return null();
  separator();
  m_json += '"';
  appendLedgerTime(m_json, d);
  m_json += '"';
}

void RowBatch::key(const Variant& v) {
  if (v.isEmpty() || v.isNull()) return null();
  if (v.isText()) return text(v.text());
  text(v.toText());
}

namespace {

// Errors of a row rather than of the file: a constraint (19), a type (20),
// a size (18). The statement is undone, the transaction goes on.
bool rowError(const std::exception& e) {
  auto* n = dynamic_cast<const NumberedError*>(&e);
  return n && (n->number() == 18 || n->number() == 19 || n->number() == 20);
}

}  // namespace

void RowBatch::flush(db::Connection& c, const std::vector<Variant>& fixed,
                     std::vector<std::string>* leftOut) {
  if (m_rows == 0) return;
  m_json += ']';
  std::vector<Variant> params;
  params.reserve(fixed.size() + 1);
  params.emplace_back(Variant::null());
  params.insert(params.end(), fixed.begin(), fixed.end());
  if (!leftOut) {
    params[0] = Variant(std::move(m_json));
    c.execute(m_sql, params);
    clear();
    return;
  }
  try {
    params[0] = Variant(std::move(m_json));
    c.execute(m_sql, params);
  } catch (const std::exception& e) {
    if (!rowError(e)) throw;
    // One row spoils the statement: the rows are inserted one by one and
    // those the file will not take are left out.
    const std::string json = params[0].text();
    for (size_t i = 0; i < m_rowStarts.size(); ++i) {
      const size_t end = i + 1 < m_rowStarts.size() ? m_rowStarts[i + 1] - 1 : json.size() - 1;
      const std::string row = json.substr(m_rowStarts[i], end - m_rowStarts[i]);
      try {
        params[0] = Variant("[" + row + "]");
        c.execute(m_sql, params);
      } catch (const std::exception& rowFailure) {
        if (!rowError(rowFailure)) throw;
        leftOut->push_back(describeRow(fixed, row) + " (" +
                           text::escapeControl(errorText(rowFailure)) + ")");
      }
    }
  }
  clear();
}

std::string RowBatch::describeRow(const std::vector<Variant>& fixed, const std::string& row) const {
  // The facility and the row's first cells (a value's variable and slot,
  // a group's location and test), made safe for the log.
  std::string d = "a row of " + m_table;
  if (fixed.size() > 1) d += " of " + text::escapeControl(fixed[1].toText());
  const auto cells = nlohmann::json::parse(row, nullptr, false);
  if (cells.is_array() && cells.size() >= 2) {
    std::string first;
    for (size_t i = 0; i < 2; ++i) {
      const auto& cell = cells[i];
      first += (i ? ", " : "") + (cell.is_string() ? cell.get<std::string>() : cell.dump());
    }
    d += " (" + text::escapeControl(first) + ")";
  }
  return d;
}

void RowBatch::clear() {
  m_json.clear();
  m_rowStarts.clear();
  m_rows = 0;
}

}  // namespace tessera::ledger
