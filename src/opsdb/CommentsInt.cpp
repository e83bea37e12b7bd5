/*
 * Binds the two daily-comment stored procedures to a facility connection and runs them with a
 * date, a variable id and the run's audit user. Connect must come first: it creates both commands,
 * and cmd() turns any call made before it into a db::DbError instead of a null dereference.
 */
#include "opsdb/CommentsInt.h"

#include "app/RunContext.h"
#include "app/SharedServices.h"
#include "db/Command.h"
#include "db/Connection.h"

namespace tessera {

using db::ParamDirection;
using db::ParamType;

CommentsInt::CommentsInt() = default;
CommentsInt::~CommentsInt() = default;

// Calling Connect again replaces both commands with new ones on the given connection, destroying
// the earlier ones.
void CommentsInt::Connect(db::Connection& aCnn) {
  constexpr auto In = ParamDirection::In;
  m_delete = std::make_unique<db::Command>(
      aCnn, "deletecmts",
      std::vector<db::Parameter>{{"date", ParamType::Date},
                                 {"varId", ParamType::Integer},
                                 {"audituser", ParamType::VarChar, In, 50}});
  // The audit parameter of WRITETBL_C really is spelled "audittuser".
  m_write = std::make_unique<db::Command>(
      aCnn, "WRITETBL_C",
      std::vector<db::Parameter>{{"date", ParamType::Date},
                                 {"varId", ParamType::Integer},
                                 {"comment_in", ParamType::WVarChar, In, 2000},
                                 {"audittuser", ParamType::VarChar, In, 50}});
}

db::Command& CommentsInt::cmd(std::unique_ptr<db::Command>& c) {
  if (!c)
    throw db::DbError(db::kGenericErrorNumber,
                      "The comment interface is not connected (Connect was not called)",
                      "CommentsInt");
  return *c;
}

// Each call overwrites all four parameters, so nothing from a previous write carries over to the
// next execute.
void CommentsInt::WriteData(double DateValue, std::int32_t varid, const std::string& Comment) {
  db::Command& c = cmd(m_write);
  c.setValue("date", Variant::dateTime(DateValue));
  c.setValue("varId", varid);
  c.setValue("comment_in", Comment);
  c.setValue("audittuser", AuditUserOf(m_run));
  c.execute();
}

// Follows the same pattern as WriteData but carries no comment, and the audit parameter here is
// spelled audituser rather than the write procedure's spelling.
void CommentsInt::deletecmts(double DateValue, std::int32_t varid) {
  db::Command& c = cmd(m_delete);
  c.setValue("date", Variant::dateTime(DateValue));
  c.setValue("varId", varid);
  c.setValue("audituser", AuditUserOf(m_run));
  c.execute();
}

void CommentsInt::Seekcmts(double, std::int32_t, std::string&, std::string*, double*) const {}

}  // namespace tessera
