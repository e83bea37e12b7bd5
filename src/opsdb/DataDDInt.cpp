/*
 * Runs one facility's per-slot value and comment stored procedures for a single slot length.
 * ConnectTo derives the slot length and the procedure suffix from the intervals per day, creates
 * the eight commands and caches parameter positions for the seek and write commands. Every later
 * call goes through cmd(), which throws if ConnectTo has not run. Callers map a time stamp to its
 * slot with GetSlotStartDateTime and pass that start in; slotEnd then adds the slot length to give
 * the procedures' end bound. Seeks record in m_noMatch whether a row came back, and SetStatus
 * chains a seek and a write on that flag.
 */
#include "opsdb/DataDDInt.h"

#include "app/EngineContext.h"
#include "app/RunContext.h"
#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "db/Command.h"
#include "db/Connection.h"

namespace tessera {

using db::ParamDirection;
using db::ParamType;

namespace {

constexpr auto In = ParamDirection::In;
constexpr auto Out = ParamDirection::Out;

// Only the listed counts get their own suffix. 24 slots a day falls to the default and gets H,
// even though GetSlotStartDateTime handles it, as does any count not listed.
std::string suffixFor(std::int32_t intervals) {
  switch (intervals) {
    case 6:
      return "4";
    case 48:
      return "3";
    case 96:
      return "F";
    case 288:
      return "5";
    case 1440:
      return "1";
    default:
      return "H";
  }
}

}  // namespace

DataDDInt::DataDDInt(const EngineContext& ctx) : m_ctx(ctx) {}
DataDDInt::~DataDDInt() = default;

void DataDDInt::ConnectTo(db::Connection& aCnn, std::int32_t IntervalsInDay) {
  // Calling ConnectTo again replaces the slot length, the suffix, every command and the cached
  // positions together.
  m_cnn = &aCnn;
  m_intervals = IntervalsInDay;
  // Rounded half to even: 96 gives 15, 288 gives 5, 7 gives 206 (1440 / 7 = 205.7) and 86400 gives
  // 0 (0.0167). A count below 1 gives 0 without dividing, so a zero count never reaches the
  // division.
  m_minutes = IntervalsInDay >= 1
                  ? static_cast<std::int32_t>(text::roundHalfEven(1440.0 / IntervalsInDay))
                  : 0;
  m_suffix = suffixFor(IntervalsInDay);
  const std::string x = m_suffix;

  // Every procedure name ends with the suffix; for example, 96 slots a day uses WRITEDDF, SEEKFDDF
  // and SEEKDDF_C.
  m_write = std::make_unique<db::Command>(
      aCnn, "WRITEDD" + x,
      std::vector<db::Parameter>{{"date", ParamType::Date},
                                 {"varid", ParamType::Integer},
                                 {"value", ParamType::Double},
                                 {"textvalue", ParamType::WVarChar, In, 255},
                                 {"audituser", ParamType::VarChar, In, 50},
                                 {"slotstarttime", ParamType::Date},
                                 {"slotendtime", ParamType::Date},
                                 {"status", ParamType::Integer}});
  // SEEKFDD echoes the found variable id in varid_5, and SeekData treats a Null or Empty varid_5
  // as no row.
  m_seek = std::make_unique<db::Command>(
      aCnn, "SEEKFDD" + x,
      std::vector<db::Parameter>{{"datestamp_1", ParamType::Date},
                                 {"varid_2", ParamType::Integer},
                                 {"curvalue_3", ParamType::Double, Out},
                                 {"textvalue_4", ParamType::WVarChar, Out, 255},
                                 {"varid_5", ParamType::Integer, Out},
                                 {"audituser", ParamType::VarChar, Out, 50},
                                 {"audittimestamp", ParamType::Date, Out},
                                 {"datestamp_out", ParamType::Date, Out},
                                 {"slotstarttime", ParamType::Date},
                                 {"slotendtime", ParamType::Date},
                                 {"status", ParamType::Integer, Out},
                                 {"forced", ParamType::Integer, Out}});
  const db::Command& w = *m_write;
  // The positions are taken from the commands just built, so reordering a parameter list above
  // shifts the indices, but the name lookups still find the right ones.
  m_writeAt = {w.indexOf("date"),        w.indexOf("varid"),     w.indexOf("value"),
               w.indexOf("textvalue"),   w.indexOf("audituser"), w.indexOf("slotstarttime"),
               w.indexOf("slotendtime"), w.indexOf("status")};
  const db::Command& k = *m_seek;
  m_seekAt = {k.indexOf("datestamp_1"),    k.indexOf("varid_2"),       k.indexOf("curvalue_3"),
              k.indexOf("textvalue_4"),    k.indexOf("varid_5"),       k.indexOf("audituser"),
              k.indexOf("audittimestamp"), k.indexOf("datestamp_out"), k.indexOf("slotstarttime"),
              k.indexOf("slotendtime"),    k.indexOf("status"),        k.indexOf("forced")};
  m_seekNext = std::make_unique<db::Command>(
      aCnn, "SEEKNEXTDD" + x,
      std::vector<db::Parameter>{{"varid_in", ParamType::Integer},
                                 {"slotstart_in", ParamType::Date},
                                 {"slotend_in", ParamType::Date},
                                 {"topnum_in", ParamType::Integer},
                                 {"varid_out", ParamType::Integer, Out},
                                 {"datestamp_out", ParamType::Date, Out},
                                 {"curvalue_out", ParamType::Double, Out},
                                 {"textvalue_out", ParamType::WVarChar, Out, 255},
                                 {"audituser_out", ParamType::VarChar, Out, 50},
                                 {"audittimestamp_out", ParamType::Date, Out},
                                 {"status_out", ParamType::Integer, Out},
                                 {"forced_out", ParamType::Integer, Out}});
  m_delete = std::make_unique<db::Command>(
      aCnn, "DELETEDD" + x,
      std::vector<db::Parameter>{{"slotstarttime", ParamType::Date},
                                 {"varid", ParamType::Integer},
                                 {"audituser", ParamType::VarChar, In, 50},
                                 {"slotendtime", ParamType::Date}});
  // SETFDD is given a slot rather than a stamp; SetForced does that mapping itself before calling
  // it.
  m_setForced = std::make_unique<db::Command>(
      aCnn, "SETFDD" + x,
      std::vector<db::Parameter>{{"slotstarttime", ParamType::Date},
                                 {"slotendtime", ParamType::Date},
                                 {"varid", ParamType::Integer},
                                 {"audituser", ParamType::VarChar, In, 50},
                                 {"forced", ParamType::Integer}});
  m_seekComment = std::make_unique<db::Command>(
      aCnn, "SEEKDD" + x + "_C",
      std::vector<db::Parameter>{{"varid_in", ParamType::Integer},
                                 {"comment_out", ParamType::WVarChar, Out, 2000},
                                 {"audituser", ParamType::VarChar, Out, 50},
                                 {"audittimestamp", ParamType::Date, Out},
                                 {"slotstarttime", ParamType::Date},
                                 {"slotendtime", ParamType::Date}});
  m_writeComment = std::make_unique<db::Command>(
      aCnn, "WRITEDD" + x + "_C",
      std::vector<db::Parameter>{{"datestamp_1", ParamType::Date},
                                 {"varid_2", ParamType::Integer},
                                 {"comment_in", ParamType::WVarChar, In, 2000},
                                 {"audituser", ParamType::VarChar, In, 50},
                                 {"slotstarttime", ParamType::Date},
                                 {"slotendtime", ParamType::Date}});
  m_deleteComment = std::make_unique<db::Command>(
      aCnn, "DELETEDD" + x + "_C",
      std::vector<db::Parameter>{{"slotstarttime", ParamType::Date},
                                 {"varid_2", ParamType::Integer},
                                 {"slotendtime", ParamType::Date},
                                 {"audituser", ParamType::VarChar, In, 50}});
}

db::Command& DataDDInt::cmd(std::unique_ptr<db::Command>& c) {
  // Turns use before ConnectTo into a db::DbError rather than a null dereference. SetStatus
  // swallows that error too, so before ConnectTo it quietly does nothing.
  if (!c)
    throw db::DbError(db::kGenericErrorNumber,
                      "The daily-detail interface is not connected (ConnectTo was not called)",
                      "DataDDInt");
  return *c;
}

double DataDDInt::slotEnd(double slotStart) const {
  // The slot end is the start plus the whole minutes per interval, for example 10:30 + 30 = 11:00
  // at 48 slots. With 0 minutes the end equals the start.
  return dt::addMinutes(slotStart, m_minutes);
}

double DataDDInt::GetSlotStartDateTime(double DateTimeStamp) const {
  double t = DateTimeStamp;
  double day = dt::dateOnly(t);
  // A stamp within half a second of midnight prints as the next day; it
  // belongs to that day's first slot.
  if (dt::toParts(day).day != dt::toParts(t).day) {
    // One second is enough to cross into the next day, and the day is then recomputed from the
    // shifted stamp.
    t = dt::addSeconds(t, 1);
    day = dt::dateOnly(t);
  }
  const dt::Parts p = dt::toParts(t);
  const int h = p.hour, m = p.minute;
  // Each case floors the time of day to its slot length. At 48 slots, 10:47 gives 10:30; at 96
  // slots, 10:47 gives 10:45; at 6 slots, 13:20 gives (13 / 4) * 4 = 12:00; at 24 slots the
  // minutes are dropped.
  switch (m_intervals) {
    case 6:
      return dt::addMinutes(day, (h / 4) * 4 * 60);
    case 24:
      return dt::addMinutes(day, h * 60);
    case 48:
      return dt::addMinutes(day, h * 60 + (m >= 30 ? 30 : 0));
    case 96:
      return dt::addMinutes(day, h * 60 + (m / 15) * 15);
    case 288:
      return dt::addMinutes(day, h * 60 + (m / 5) * 5);
    case 1440:
      return dt::addMinutes(day, h * 60 + m);
    default:
      // Any other count, 86400 included, maps every stamp to midnight of its day.
      return day;
  }
}

void DataDDInt::SeekData(double SlotStartDatetime, std::int32_t varid, double& DateOut,
                         double& CurValue, std::string& TextValue, std::string* AuditUser,
                         double* AuditTimeStamp, std::int32_t* status, std::int32_t* FORCED) {
  db::Command& c = cmd(m_seek);
  // Uses the positions cached by ConnectTo instead of names, and sets both the date input and the
  // slot start input to the slot start.
  const SeekParams& at = m_seekAt;
  c.setValue(at.varid, varid);
  c.setValue(at.date, Variant::dateTime(SlotStartDatetime));
  c.setValue(at.slotStart, Variant::dateTime(SlotStartDatetime));
  c.setValue(at.slotEnd, Variant::dateTime(slotEnd(SlotStartDatetime)));
  c.execute();
  // Only the echoed variable id decides whether a row came back; the value and text outputs are
  // not consulted for that.
  const Variant& found = c.value(at.varidOut);
  if (found.isNull() || found.isEmpty()) {
    m_noMatch = true;
    return;
  }
  m_noMatch = false;
  // Null outputs read as 0 through procout, and the text and audit user are trimmed.
  CurValue = procout::number(c.value(at.value));
  DateOut = procout::date(c.value(at.dateOut));
  TextValue = text::trim(c.value(at.text).toText());
  if (AuditUser) *AuditUser = text::trim(c.value(at.auditUser).toText());
  if (AuditTimeStamp) *AuditTimeStamp = procout::date(c.value(at.auditTime));
  if (status) *status = procout::integer(c.value(at.status));
  if (FORCED) *FORCED = procout::integer(c.value(at.forced));
}

void DataDDInt::WriteData(double SlotStartDatetime, double DateTimeStamp, std::int32_t varid,
                          double CurValue, const std::string& TextValue, std::int32_t status) {
  db::Command& c = cmd(m_write);
  const WriteParams& at = m_writeAt;
  const double end = slotEnd(SlotStartDatetime);
  // Formatted only when the line will be written.
  if (m_ctx.willLog(9)) {
    const std::string v = text::numberToText(CurValue);
    m_ctx.writeLog("DataDDInt Value = " + v +
                       " SlotStart = " + dt::format(SlotStartDatetime, "mm/dd/yyyy hh:nn") +
                       "  SlotEnd = " + dt::format(end, "mm/dd/yyyy hh:nn") + " Value = " + v,
                   9);
  }
  // The stored date stamp is the caller's DateTimeStamp, while the slot bounds come from
  // SlotStartDatetime. This lets SetStatus write back a row's stored stamp inside its slot.
  c.setValue(at.date, Variant::dateTime(DateTimeStamp));
  c.setValue(at.varid, varid);
  c.setValue(at.value, CurValue);
  c.setText(at.text, TextValue);
  c.setText(at.auditUser, AuditUserOf(m_run));
  c.setValue(at.slotStart, Variant::dateTime(SlotStartDatetime));
  c.setValue(at.slotEnd, Variant::dateTime(end));
  c.setValue(at.status, status);
  c.execute();
}

void DataDDInt::DeleteData(double SlotStartDatetime, std::int32_t varid) {
  db::Command& c = cmd(m_delete);
  // Takes a slot start that is already mapped; unlike SetForced, it does not call
  // GetSlotStartDateTime.
  c.setValue("slotstarttime", Variant::dateTime(SlotStartDatetime));
  c.setValue("varid", varid);
  c.setValue("audituser", AuditUserOf(m_run));
  c.setValue("slotendtime", Variant::dateTime(slotEnd(SlotStartDatetime)));
  c.execute();
}

void DataDDInt::SetStatus(double DateTimeStamp, std::int32_t varid, std::int32_t status) {
  try {
    // The stamp is mapped to its slot first, so the seek and the rewrite address the same row.
    const double slot = GetSlotStartDateTime(DateTimeStamp);
    double dateOut = 0, value = 0, auditTime = 0;
    std::string textValue, auditUser;
    std::int32_t oldStatus = 0, forced = 0;
    // The seek fills every field the write needs. The rewrite passes back the stored stamp, value
    // and text, so only the status and the audit user change.
    SeekData(slot, varid, dateOut, value, textValue, &auditUser, &auditTime, &oldStatus, &forced);
    // m_noMatch is read right after the seek that set it. No row means there is nothing to update,
    // and an equal status skips the write entirely.
    if (!m_noMatch && oldStatus != status)
      WriteData(slot, dateOut, varid, value, textValue, status);
  } catch (const std::exception&) {
    // A status change is best effort: the row keeps its old status.
  }
}

void DataDDInt::SetForced(double DateTimeStamp, std::int32_t varid, std::int32_t FORCED) {
  db::Command& c = cmd(m_setForced);
  // Unlike DeleteData, this maps the raw stamp to its slot itself; for example, 10:47 at 96 slots
  // targets the 10:45 to 11:00 slot.
  const double slot = GetSlotStartDateTime(DateTimeStamp);
  c.setValue("slotstarttime", Variant::dateTime(slot));
  c.setValue("slotendtime", Variant::dateTime(slotEnd(slot)));
  c.setValue("varid", varid);
  c.setValue("audituser", AuditUserOf(m_run));
  c.setValue("forced", FORCED);
  c.execute();
}

void DataDDInt::SeekNext(double SlotStartDatetime, double SlotEndDatetime, std::int32_t varid,
                         double& DateOut, double& CurValue, std::string& TextValue,
                         std::int32_t GetNthRecord, std::string* AuditUser, double* AuditTimeStamp,
                         std::int32_t* status, std::int32_t* FORCED) {
  db::Command& c = cmd(m_seekNext);
  // Parameters here are set by name on each call rather than through cached positions, and the
  // window end is the caller's, not slotEnd.
  c.setValue("varid_in", varid);
  c.setValue("slotstart_in", Variant::dateTime(SlotStartDatetime));
  c.setValue("slotend_in", Variant::dateTime(SlotEndDatetime));
  c.setValue("topnum_in", GetNthRecord < 1 ? 1 : GetNthRecord);
  c.execute();
  // Uses the same no-row test as SeekData, applied to varid_out.
  if (c.value("varid_out").isNull() || c.value("varid_out").isEmpty()) {
    m_noMatch = true;
    return;
  }
  m_noMatch = false;
  DateOut = procout::date(c.value("datestamp_out"));
  CurValue = procout::number(c.value("curvalue_out"));
  TextValue = text::trim(c.value("textvalue_out").toText());
  if (AuditUser) *AuditUser = text::trim(c.value("audituser_out").toText());
  if (AuditTimeStamp) *AuditTimeStamp = procout::date(c.value("audittimestamp_out"));
  if (status) *status = procout::integer(c.value("status_out"));
  if (FORCED) *FORCED = procout::integer(c.value("forced_out"));
}

void DataDDInt::SeekComment(double SlotStartDatetime, std::int32_t varid, std::string& Comment,
                            std::string* AuditUser, double* AuditTimeStamp) {
  db::Command& c = cmd(m_seekComment);
  c.setValue("varid_in", varid);
  c.setValue("slotstarttime", Variant::dateTime(SlotStartDatetime));
  c.setValue("slotendtime", Variant::dateTime(slotEnd(SlotStartDatetime)));
  c.execute();
  const Variant& comment = c.value("comment_out");
  // A non-text output is no match. Unlike SeekData, the comment and the audit user are returned
  // untrimmed.
  if (!comment.isText() || comment.text().empty()) {
    m_noMatch = true;
    return;
  }
  m_noMatch = false;
  Comment = comment.text();
  if (AuditUser) *AuditUser = c.value("audituser").toText();
  if (AuditTimeStamp) *AuditTimeStamp = procout::date(c.value("audittimestamp"));
}

void DataDDInt::WriteComment(double SlotStartDatetime, double DateTimeStamp, std::int32_t varid,
                             const std::string& Comment) {
  db::Command& c = cmd(m_writeComment);
  // As in WriteData, the stored stamp and the slot bounds come from separate arguments.
  c.setValue("datestamp_1", Variant::dateTime(DateTimeStamp));
  c.setValue("varid_2", varid);
  c.setValue("comment_in", Comment);
  c.setValue("audituser", AuditUserOf(m_run));
  c.setValue("slotstarttime", Variant::dateTime(SlotStartDatetime));
  c.setValue("slotendtime", Variant::dateTime(slotEnd(SlotStartDatetime)));
  c.execute();
}

void DataDDInt::DeleteComment(double SlotStartDatetime, std::int32_t varid) {
  db::Command& c = cmd(m_deleteComment);
  c.setValue("slotstarttime", Variant::dateTime(SlotStartDatetime));
  // DELETEDDx_C names its variable parameter varid_2, like the comment write, whereas DELETEDDx
  // uses varid.
  c.setValue("varid_2", varid);
  c.setValue("slotendtime", Variant::dateTime(slotEnd(SlotStartDatetime)));
  c.setValue("audituser", AuditUserOf(m_run));
  c.execute();
}

}  // namespace tessera
