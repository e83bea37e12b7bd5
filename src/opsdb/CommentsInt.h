#pragma once
// The daily comment interface of one facility: the stored procedures
// WRITETBL_C and deletecmts (a comment per day and variable id).
//
// Connect borrows an open facility connection and creates both commands;
// they are prepared on first use and reused afterwards. Seekcmts reads
// nothing: daily comments are written, never looked up, by this program.
//
// Failure: database errors propagate as db::DbError.
#include <cstdint>
#include <memory>
#include <string>

namespace tessera::db {
class Connection;
class Command;
}  // namespace tessera::db

namespace tessera {

struct RunContext;

class CommentsInt {
 public:
  CommentsInt();
  ~CommentsInt();
  CommentsInt(const CommentsInt&) = delete;
  CommentsInt& operator=(const CommentsInt&) = delete;

  void Connect(db::Connection& aCnn);
  // The run whose audit user the writes carry; none: the program's own.
  void setRunContext(const RunContext* run) { m_run = run; }
  bool NoMatch() const { return m_noMatch; }

  void WriteData(double DateValue, std::int32_t varid, const std::string& Comment);
  void deletecmts(double DateValue, std::int32_t varid);
  // Leaves its arguments and NoMatch() unchanged.
  void Seekcmts(double DateValue, std::int32_t varid, std::string& Comment,
                std::string* AuditUser = nullptr, double* AuditTimeStamp = nullptr) const;

 private:
  const RunContext* m_run = nullptr;
  db::Command& cmd(std::unique_ptr<db::Command>& c);

  bool m_noMatch = true;
  std::unique_ptr<db::Command> m_delete, m_write;
};

}  // namespace tessera
