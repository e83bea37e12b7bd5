#pragma once
// The daily-detail value interface of one facility and one time increment:
// the stored procedures WRITEDDx, SEEKFDDx, SEEKNEXTDDx, DELETEDDx, SETFDDx
// and the comment procedures SEEKDDx_C, WRITEDDx_C, DELETEDDx_C, where x is
// the increment's suffix (6 slots a day "4", 48 "3", 96 "F", 288 "5",
// 1440 "1", anything else "H").
//
// ConnectTo borrows an open facility connection (never opened or closed
// here) and creates the eight procedure commands on it. Each command is
// prepared on its first use and then executed again and again with new
// parameter values, so one DataDDInt serves any number of seeks and writes
// for as long as the connection stays open; the facility writer keeps one
// per increment for the life of its connection.
//
// Slots: every operation that takes a slot start passes slot end = slot
// start + minutes per interval. GetSlotStartDateTime maps a time stamp to
// the start of its slot; a stamp within half a second of midnight belongs
// to the next day (it prints as that day).
//
// Out-arguments: required ones are references; optional ones are pointers
// (nullptr = not asked). A seek that finds no row sets NoMatch() and leaves
// every out-argument as it was.
//
// Failure: database errors (missing procedure, constraint, lost connection)
// propagate as db::DbError; only SetStatus swallows them.
#include <cstdint>
#include <memory>
#include <string>

#include "common/Variant.h"

namespace tessera::db {
class Connection;
class Command;
}  // namespace tessera::db

namespace tessera {

class EngineContext;
struct RunContext;

// How the value interfaces read a procedure's outputs: a Null number, date
// or integer reads as 0 (a row may carry a text value without a number).
namespace procout {
inline double number(const Variant& v) {
  return v.isNumber() ? v.number() : v.toNumber(0);
}
inline double date(const Variant& v) {
  return v.isNull() || v.isEmpty() ? 0.0 : v.toDate();
}
inline std::int32_t integer(const Variant& v) {
  return static_cast<std::int32_t>(number(v));
}
}  // namespace procout

class DataDDInt {
 public:
  // Traces its writes through `ctx` (not owned; outlives the interface).
  explicit DataDDInt(const EngineContext& ctx);
  ~DataDDInt();
  DataDDInt(const DataDDInt&) = delete;
  DataDDInt& operator=(const DataDDInt&) = delete;

  void ConnectTo(db::Connection& aCnn, std::int32_t IntervalsInDay);
  // The run whose audit user the writes carry; none: the program's own.
  void setRunContext(const RunContext* run) { m_run = run; }

  bool NoMatch() const { return m_noMatch; }
  // -1 until ConnectTo.
  std::int32_t GetCurrentIntervalsInDay() const { return m_intervals; }
  // 1440 / intervals per day, to a whole number (0 for 86400 slots, and for
  // a count below 1).
  std::int32_t GetMinutesPerInterval() const { return m_minutes; }
  // "4", "3", "F", "5", "1" or "H"; empty before ConnectTo.
  const std::string& suffix() const { return m_suffix; }

  double GetSlotStartDateTime(double DateTimeStamp) const;

  void SeekData(double SlotStartDatetime, std::int32_t varid, double& DateOut, double& CurValue,
                std::string& TextValue, std::string* AuditUser = nullptr,
                double* AuditTimeStamp = nullptr, std::int32_t* status = nullptr,
                std::int32_t* FORCED = nullptr);
  void WriteData(double SlotStartDatetime, double DateTimeStamp, std::int32_t varid,
                 double CurValue, const std::string& TextValue, std::int32_t status);
  void DeleteData(double SlotStartDatetime, std::int32_t varid);
  // Rewrites the row of the stamp's slot with a new status when it differs;
  // no row or the same status: nothing. Never throws.
  void SetStatus(double DateTimeStamp, std::int32_t varid, std::int32_t status);
  void SetForced(double DateTimeStamp, std::int32_t varid, std::int32_t FORCED);
  // The GetNthRecord-th row (below 1 counts as 1) in the caller's window
  // [SlotStartDatetime, SlotEndDatetime).
  void SeekNext(double SlotStartDatetime, double SlotEndDatetime, std::int32_t varid,
                double& DateOut, double& CurValue, std::string& TextValue,
                std::int32_t GetNthRecord, std::string* AuditUser = nullptr,
                double* AuditTimeStamp = nullptr, std::int32_t* status = nullptr,
                std::int32_t* FORCED = nullptr);

  // A comment counts as found only when it is neither Null nor empty text.
  void SeekComment(double SlotStartDatetime, std::int32_t varid, std::string& Comment,
                   std::string* AuditUser = nullptr, double* AuditTimeStamp = nullptr);
  void WriteComment(double SlotStartDatetime, double DateTimeStamp, std::int32_t varid,
                    const std::string& Comment);
  void DeleteComment(double SlotStartDatetime, std::int32_t varid);

 private:
  const EngineContext& m_ctx;
  const RunContext* m_run = nullptr;
  double slotEnd(double slotStart) const;
  db::Command& cmd(std::unique_ptr<db::Command>& c);

  db::Connection* m_cnn = nullptr;
  std::int32_t m_intervals = -1;
  std::int32_t m_minutes = 0;
  std::string m_suffix;
  bool m_noMatch = true;
  std::unique_ptr<db::Command> m_write, m_seek, m_seekNext, m_delete, m_setForced;
  std::unique_ptr<db::Command> m_seekComment, m_writeComment, m_deleteComment;
  // Parameter positions of the per-value calls, looked up once at ConnectTo.
  struct SeekParams {
    int date, varid, value, text, varidOut, auditUser, auditTime, dateOut, slotStart, slotEnd,
        status, forced;
  } m_seekAt{};
  struct WriteParams {
    int date, varid, value, text, auditUser, slotStart, slotEnd, status;
  } m_writeAt{};
};

}  // namespace tessera
