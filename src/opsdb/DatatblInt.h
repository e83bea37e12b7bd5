#pragma once
// The daily value interface of one facility: the stored procedures
// seekddatevarid, writedtbl, deletedtbl and SETFORCED over the table
// DATATBL, where a row is identified by its day and variable id (the caller
// passes the day with the time of day removed).
//
// Connect borrows an open facility connection and creates the four
// commands; each is prepared on first use and reused for every later call,
// so one DatatblInt serves all daily writes of a connection.
//
// A seek that finds no row sets NoMatch() and leaves the out-arguments as
// they were; optional out-arguments are pointers (nullptr = not asked).
//
// Failure: database errors propagate as db::DbError (the facility writer
// catches them); SetStatus swallows them.
#include <cstdint>
#include <memory>
#include <string>

namespace tessera::db {
class Connection;
class Command;
}  // namespace tessera::db

namespace tessera {

struct RunContext;

class DatatblInt {
 public:
  DatatblInt();
  ~DatatblInt();
  DatatblInt(const DatatblInt&) = delete;
  DatatblInt& operator=(const DatatblInt&) = delete;

  void Connect(db::Connection& aCnn);
  // The run whose audit user the writes carry; none: the program's own.
  void setRunContext(const RunContext* run) { m_run = run; }
  bool NoMatch() const { return m_noMatch; }

  void SeekDateVarId(double DateValue, std::int32_t varid, double& CurValue, std::string& TextValue,
                     std::string* AuditUser = nullptr, double* AuditTimeStamp = nullptr,
                     std::int32_t* FORCED = nullptr, std::int32_t* status = nullptr);
  void WriteData(double DateValue, std::int32_t varid, double CurValue,
                 const std::string& TextValue, std::int32_t status);
  void deletedtbl(double DateValue, std::int32_t varid);
  void SetForced(double DateValue, std::int32_t varid, std::int32_t FORCED);
  // Rewrites the day's row with a new status when it differs; never throws.
  void SetStatus(double DateValue, std::int32_t varid, std::int32_t status);

 private:
  const RunContext* m_run = nullptr;
  db::Command& cmd(std::unique_ptr<db::Command>& c);

  bool m_noMatch = true;
  std::unique_ptr<db::Command> m_seek, m_delete, m_write, m_setForced;
  // Parameter positions of the per-value calls, looked up once at Connect.
  struct SeekParams {
    int date, varid, value, text, varidOut, auditUser, auditTime, forced, status;
  } m_seekAt{};
  struct WriteParams {
    int date, varid, value, text, auditUser, status;
  } m_writeAt{};
};

}  // namespace tessera
