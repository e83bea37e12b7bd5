#pragma once
// The one place where imported results become rows of a facility: values
// (daily through DatatblInt, sub-daily through DataDDInt), comments,
// additional-info rows (the data table's "_I" companion) and logbook
// entries.
//
// The caller sets facilID, LockDate and TestMode, then hands over one value,
// comment or logbook entry at a time and reads the result properties after
// each call. A write is allowed when its (truncated) time stamp is not
// before LockDate and, for values, when the approval level it writes with is
// not lower than the status of the value already stored. Test mode takes
// every decision and sets the logical flags and counts, but sends nothing
// that changes the database.
//
// Ownership: the writer owns its facility connection. It is opened by the
// first write and kept until DestroyConnection (or destruction); a write for
// another facilID than the open connection's reopens it for that facility.
// The procedure commands of each interface are created and prepared once
// per connection and increment, and reused for every later write.
//
// A freshly opened connection is checked with ConnectionAlive (a query of
// approvalini). Later writes do not repeat that round trip: a link that
// broke since then fails the write's first procedure call, which the write
// reports as a failure. Re-connecting is the caller's business: after
// DestroyConnection the next write opens a fresh connection.
//
// Results: WriteToNorvikTessera and WriteCOMtoNorvikTessera answer true
// when the call was handled (written, refused by lock date or approval
// level, or refused as a value of the second increment, which has no table
// to go to) and false when no connection could be made or the database
// write failed. They never throw. A failed write whose connection still
// answers (a connection-class SQLSTATE "08..." aside) was refused for its
// data: DataRefusedWrite tells the caller not to treat it as a lost link.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/HashTable.h"

namespace tessera::db {
class Connection;
}

namespace tessera {

class EngineContext;
struct RunContext;

class DataDDInt;
class DatatblInt;
class CommentsInt;

class CommonFacilityWriter {
 public:
  // Logs through `ctx` (not owned; it outlives the writer).
  explicit CommonFacilityWriter(const EngineContext& ctx);
  ~CommonFacilityWriter();
  CommonFacilityWriter(const CommonFacilityWriter&) = delete;
  CommonFacilityWriter& operator=(const CommonFacilityWriter&) = delete;

  // --- settable ------------------------------------------------------------
  const std::string& facilID() const { return m_facilID; }
  void setFacilID(const std::string& id) { m_facilID = id; }
  // Values dated before it are not written; while it is 0 nothing is.
  double LockDate() const { return m_lockDate; }
  void setLockDate(double d) { m_lockDate = d; }
  bool TestMode() const { return m_testMode; }
  void setTestMode(bool on) { m_testMode = on; }
  // The run whose audit user the writes carry (it outlives the writer);
  // none: the program's own.
  void setRunContext(const RunContext* run) { m_run = run; }

  // --- results of the last value or comment write --------------------------
  bool PerfromedPhysicalWrite() const { return m_physical; }
  bool PerfromedLogicalWrite() const { return m_logical; }
  bool ApprovalLevelDisabledWrite() const { return m_refused; }
  double PerfromedWriteDateStamp() const { return m_writeDateStamp; }
  std::int16_t PerformedAINFOfieldsLogicalWrite() const { return m_ainfoLogical; }
  std::int16_t PerformedAINFOfieldsPhysicalWrite() const { return m_ainfoPhysical; }
  // The value or comment belonged to a variable of the second increment and
  // was refused (nothing written, nothing counted as written or skipped).
  bool UnsupportedIncrementRefusedWrite() const { return m_unsupported; }
  // What the slot held when the last value write looked it up (before the
  // approval test); `found` is false when the slot was empty or the write
  // ended before the look-up (lock date, no connection).
  struct SlotContents {
    bool found = false;
    double value = 0;
    std::string text;
    std::int32_t status = 0;
  };
  const SlotContents& PriorSlot() const { return m_prior; }
  // The last write failed because the target would not take this value or
  // comment (a text longer than the procedure's parameter, a number out of
  // the column's range ...), while the connection itself is fine. Such a
  // failure is the value's own problem: retrying or reconnecting cannot
  // help. RefusalReason() is the database's text.
  bool DataRefusedWrite() const { return m_dataRefused; }
  const std::string& RefusalReason() const { return m_refusalReason; }

  // --- operations ----------------------------------------------------------
  // One value. `AdditionalInfoHash` (field name -> value text, may be null
  // or empty) fills the "_I" row of the same variable and slot; its names
  // must be columns of that table. `dtLimsCollectDate` has no effect.
  bool WriteToNorvikTessera(const std::string& Vartype, std::int32_t varid, double DateStamp,
                            double CurValue, const std::string& TextValue,
                            std::int32_t ApprovalLevel,
                            const HashTable<>* AdditionalInfoHash = nullptr,
                            double dtLimsCollectDate = 0);
  // One comment, cut to its first 2000 characters. Not subject to the
  // approval level.
  bool WriteCOMtoNorvikTessera(const std::string& Vartype, std::int32_t varid, double DateStamp,
                               const std::string& Comment,
                               const HashTable<>* AdditionalInfoHash = nullptr);
  // One logbook entry (neither lock date nor test mode apply). The entry
  // goes to logbook InLogBookID when it exists, else InDefaultLogBookId when
  // that exists, else 0. An empty comment writes nothing and answers true.
  bool WriteToLogbook(const std::string& InLogBookID, double InDateStamp, double InTimeStamp,
                      const std::string& InComment, const std::string& InDefaultLogBookId);

  // DirIza is not part of this system: no date needs it, and a write to it
  // does nothing and succeeds.
  bool CheckDatesForDirIza(double dtCollectDate, double dtTimeStamp) const;
  bool WriteToDirIza(const std::string& strVarType, std::int32_t CurlngVarID, double dtCollectDate,
                     double dtTimeStamp) const;

  // Runs "select count(id) from approvalini" on the held connection; false
  // without a connection or on any error.
  bool ConnectionAlive();
  // That query over `cnn` (a facility's connection): the number of approval
  // levels. A database error is thrown (db::DbError).
  static double CountApprovalLevels(db::Connection& cnn);
  // Closes the connection (errors ignored) and forgets it and its commands.
  void DestroyConnection();

  // The held connection (null when none), for diagnostics and tests.
  db::Connection* connection() const { return m_cnn.get(); }

 private:
  const EngineContext& m_ctx;
  const RunContext* m_run = nullptr;
  void resetResults(bool all);
  // Sorts out a failed write: a lost connection, or a refusal of the data
  // (DataRefusedWrite) when the connection still answers.
  void classifyFailure(const std::exception& e);
  bool ensureConnection();
  bool openConnection();
  DataDDInt& ddInterface(std::int32_t intervals);
  DatatblInt& tblInterface();
  CommentsInt& commentInterface();
  bool refuseSecondIncrement(const std::string& Vartype, std::int32_t varid, double DateStamp,
                             const char* what);

  bool writeDailyDetail(double stamp, std::int32_t intervals, std::int32_t varid, double value,
                        const std::string& textValue, std::int32_t approval);
  bool writeDaily(double day, std::int32_t varid, double value, const std::string& textValue,
                  std::int32_t approval);
  bool WriteToNorvikTesseraainfo(const std::string& Vartype, std::int32_t varid, double stamp,
                                 const HashTable<>& info);
  const std::map<std::string, std::string>& ainfoColumns(const std::string& table);

  std::string m_facilID = "0";
  double m_lockDate = 0;
  bool m_testMode = false;

  bool m_physical = false;
  bool m_logical = false;
  bool m_refused = false;
  bool m_unsupported = false;
  bool m_dataRefused = false;
  std::string m_refusalReason;
  double m_writeDateStamp = 0;
  SlotContents m_prior;
  std::int16_t m_ainfoLogical = 0;
  std::int16_t m_ainfoPhysical = 0;

  std::unique_ptr<db::Connection> m_cnn;
  std::string m_cnnFacility;  // the facility the held connection was opened for
  std::map<std::int32_t, std::unique_ptr<DataDDInt>> m_dd;
  std::unique_ptr<DatatblInt> m_tbl;
  std::unique_ptr<CommentsInt> m_cmts;
  // "_I" table -> its writable columns (upper-cased name -> name as the
  // database reports it).
  std::map<std::string, std::map<std::string, std::string>> m_ainfoColumns;
  // facility|table pairs whose missing additional-info columns were logged.
  std::set<std::string> m_ainfoMissingLogged;
};

}  // namespace tessera
