/*
 * Wraps the four stored procedures that seek, write, delete and force-mark one row per day and
 * variable id. Connect builds all four commands and records the parameter positions of the seek
 * and write calls, so later calls set values by index. Every operation gets its command through
 * cmd, which throws until Connect has run. SeekDateVarId leaves its found or not-found result in
 * m_noMatch, and SetStatus reads that flag right after its own seek to decide whether to write the
 * row back.
 */
#include "opsdb/DatatblInt.h"

#include "app/RunContext.h"
#include "app/SharedServices.h"
#include "common/Text.h"
#include "db/Command.h"
#include "db/Connection.h"
#include "opsdb/DataDDInt.h"

namespace tessera {

using db::ParamDirection;
using db::ParamType;

// The destructor is defined here, not in the header, because destroying the unique_ptr members
// needs db::Command to be a complete type, and the header only forward-declares it.
DatatblInt::DatatblInt() = default;
DatatblInt::~DatatblInt() = default;

// Calling Connect again replaces all four commands and both position tables with new ones for
// aCnn.
void DatatblInt::Connect(db::Connection& aCnn) {
  constexpr auto In = ParamDirection::In;
  constexpr auto Out = ParamDirection::Out;
  m_seek = std::make_unique<db::Command>(
      aCnn, "seekddatevarid",
      std::vector<db::Parameter>{{"datestamp_1", ParamType::Date},
                                 {"varid_2", ParamType::Integer},
                                 {"curvalue_3", ParamType::Double, Out},
                                 {"textvalue_4", ParamType::WVarChar, Out, 255},
                                 {"varid_5", ParamType::Integer, Out},
                                 {"audituser", ParamType::VarChar, Out, 50},
                                 {"audittimestamp", ParamType::Date, Out},
                                 {"forced", ParamType::Integer, Out},
                                 {"status", ParamType::Integer, Out}});
  m_delete = std::make_unique<db::Command>(
      aCnn, "deletedtbl",
      std::vector<db::Parameter>{{"date", ParamType::Date},
                                 {"varid", ParamType::Integer},
                                 {"audituser", ParamType::VarChar, In, 50}});
  m_write = std::make_unique<db::Command>(
      aCnn, "writedtbl",
      std::vector<db::Parameter>{{"date", ParamType::Date},
                                 {"varid", ParamType::Integer},
                                 {"value", ParamType::Double},
                                 {"textvalue", ParamType::WVarChar, In, 255},
                                 {"audituser", ParamType::VarChar, In, 50},
                                 {"status", ParamType::Integer}});
  // The brace lists fill SeekParams and WriteParams in the order their fields are declared, so
  // each indexOf list must keep that order exactly. Swapping two entries would silently bind
  // values to the wrong parameters.
  const db::Command& k = *m_seek;
  m_seekAt = {k.indexOf("datestamp_1"),    k.indexOf("varid_2"), k.indexOf("curvalue_3"),
              k.indexOf("textvalue_4"),    k.indexOf("varid_5"), k.indexOf("audituser"),
              k.indexOf("audittimestamp"), k.indexOf("forced"),  k.indexOf("status")};
  const db::Command& w = *m_write;
  m_writeAt = {w.indexOf("date"),      w.indexOf("varid"),     w.indexOf("value"),
               w.indexOf("textvalue"), w.indexOf("audituser"), w.indexOf("status")};
  // SETFORCED gets no position table, so SetForced sets its parameters by name, as deletedtbl
  // does.
  m_setForced = std::make_unique<db::Command>(
      aCnn, "SETFORCED",
      std::vector<db::Parameter>{{"date", ParamType::Date},
                                 {"varid", ParamType::Integer},
                                 {"audituser", ParamType::VarChar, In, 50},
                                 {"forced", ParamType::Integer}});
}

// Throws for any command that does not exist yet, that is, before Connect. The returned reference
// stays valid until a later Connect replaces the command.
db::Command& DatatblInt::cmd(std::unique_ptr<db::Command>& c) {
  if (!c)
    throw db::DbError(db::kGenericErrorNumber,
                      "The data table interface is not connected (Connect was not called)",
                      "DatatblInt");
  return *c;
}

void DatatblInt::SeekDateVarId(double DateValue, std::int32_t varid, double& CurValue,
                               std::string& TextValue, std::string* AuditUser,
                               double* AuditTimeStamp, std::int32_t* FORCED, std::int32_t* status) {
  db::Command& c = cmd(m_seek);
  const SeekParams& at = m_seekAt;
  // Only the two inputs are set; every other parameter is an output and is read after execute.
  c.setValue(at.varid, varid);
  c.setValue(at.date, Variant::dateTime(DateValue));
  c.execute();
  // The echoed variable id decides whether a row was found. When it is Null or Empty, CurValue,
  // TextValue and every pointed-to argument keep the caller's values.
  const Variant& found = c.value(at.varidOut);
  if (found.isNull() || found.isEmpty()) {
    m_noMatch = true;
    return;
  }
  m_noMatch = false;
  CurValue = procout::number(c.value(at.value));
  // Surrounding whitespace is trimmed from the text value and the audit user before they are
  // returned.
  TextValue = text::trim(c.value(at.text).toText());
  if (AuditUser) *AuditUser = text::trim(c.value(at.auditUser).toText());
  if (AuditTimeStamp) *AuditTimeStamp = procout::date(c.value(at.auditTime));
  if (FORCED) *FORCED = procout::integer(c.value(at.forced));
  if (status) *status = procout::integer(c.value(at.status));
}

void DatatblInt::WriteData(double DateValue, std::int32_t varid, double CurValue,
                           const std::string& TextValue, std::int32_t status) {
  db::Command& c = cmd(m_write);
  const WriteParams& at = m_writeAt;
  c.setValue(at.date, Variant::dateTime(DateValue));
  c.setValue(at.varid, varid);
  c.setValue(at.value, CurValue);
  c.setText(at.text, TextValue);
  // The audit user is looked up from m_run on each call, so a later setRunContext applies to the
  // next write.
  c.setText(at.auditUser, AuditUserOf(m_run));
  c.setValue(at.status, status);
  c.execute();
}

void DatatblInt::deletedtbl(double DateValue, std::int32_t varid) {
  db::Command& c = cmd(m_delete);
  c.setValue("date", Variant::dateTime(DateValue));
  c.setValue("varid", varid);
  c.setValue("audituser", AuditUserOf(m_run));
  c.execute();
}

void DatatblInt::SetForced(double DateValue, std::int32_t varid, std::int32_t FORCED) {
  db::Command& c = cmd(m_setForced);
  c.setValue("date", Variant::dateTime(DateValue));
  c.setValue("varid", varid);
  c.setValue("audituser", AuditUserOf(m_run));
  c.setValue("forced", FORCED);
  c.execute();
}

// SetStatus reads the whole row first so that WriteData can write it back with only the status
// changed. For example, a stored status of 1 and a requested status of 2 rewrites the same value
// and text with status 2, while a requested status of 1 writes nothing.
void DatatblInt::SetStatus(double DateValue, std::int32_t varid, std::int32_t status) {
  try {
    double value = 0, auditTime = 0;
    std::string textValue, auditUser;
    std::int32_t forced = 0, oldStatus = 0;
    SeekDateVarId(DateValue, varid, value, textValue, &auditUser, &auditTime, &forced, &oldStatus);
    // When no row matches, nothing is written, so SetStatus never creates a row. The audit user
    // and time that were read are not written back; writedtbl receives the current run's audit
    // user instead.
    if (!m_noMatch && oldStatus != status) WriteData(DateValue, varid, value, textValue, status);
  } catch (const std::exception&) {
    // Best effort, as for the daily-detail rows: the old status stays.
  }
}

}  // namespace tessera
