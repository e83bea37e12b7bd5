#pragma once
// A stored-procedure call, created once with the procedure's name and its
// parameters in creation order, then executed any number of times: set the
// inputs, execute(), read the outputs.
//
// The call is prepared ("{call NAME(?,...)}") on the first execute() and
// re-prepared automatically after the connection was closed and opened
// again. On PostgreSQL the procedure must be a FUNCTION with OUT
// parameters (IN and OUT may interleave in creation order); an unquoted
// name folds to lower case there.
//
// Inputs keep their values between executions, as parameter objects do.
// Outputs are Null when the procedure returned NULL for them (distinct from
// an empty text). Every failure raises DbError and is also left in the
// connection's errors(): a database error (missing procedure, constraint,
// lost connection), an input the declared type cannot hold (text longer
// than its size, a number beyond a 32-bit integer, text that is no
// number/date), an unknown parameter name (kItemNotFound) or a closed
// connection (3704).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Variant.h"

namespace tessera::db {

class Connection;
namespace detail {
struct Session;
class Statement;
}  // namespace detail

enum class ParamType { Date, Integer, Double, WVarChar, VarChar };
enum class ParamDirection { In, Out, InOut };

struct Parameter {
  std::string name;
  ParamType type = ParamType::Integer;
  ParamDirection direction = ParamDirection::In;
  int size = 0;  // characters, for WVarChar and VarChar (must be > 0)
};

class Command {
 public:
  // Throws DbError for an invalid procedure name or a text parameter
  // without a size. Does not talk to the database yet.
  Command(Connection& connection, std::string procedureName, std::vector<Parameter> parameters);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const std::string& procedureName() const { return m_name; }
  const std::vector<Parameter>& parameters() const { return m_params; }
  // Index of a parameter by name, without regard to case; -1 if none.
  int indexOf(std::string_view name) const;

  // An input set to the value it already holds is not converted for the
  // driver again: a call repeated with the same audit user or date pays
  // for the parameters that changed.
  void setValue(std::string_view name, Variant value);
  void setValue(int index, Variant value);
  // setValue(index, Variant(std::string(text))) without the copy when the
  // parameter already holds that text. For callers that set a parameter
  // per execution: resolve the index once with indexOf().
  void setText(int index, std::string_view text);
  // Runs the procedure; outputs are read when it returns.
  void execute();
  // Input parameters give back what was set; outputs what the last
  // execute() returned (Empty before the first).
  const Variant& value(std::string_view name) const;
  const Variant& value(int index) const;

 private:
  struct Slot;
  void prepare();
  // Converts the inputs that changed since the last execution into their
  // buffers; DbError for a value the parameter's type cannot hold.
  void bindInputs();
  void bindValue(const Parameter& p, Slot& sl);
  void bindDate(const Parameter& p, Slot& sl);
  void bindText(const Parameter& p, Slot& sl);
  // Takes the outputs from their buffers into their values.
  void readOutputs();
  void readValue(const Parameter& p, Slot& sl);
  int requireIndex(std::string_view name) const;
  // DbError (kItemNotFound) when there is no parameter at `index`.
  void requireSlot(int index) const;

  std::shared_ptr<detail::Session> m_session;
  std::string m_name;
  std::vector<Parameter> m_params;
  std::vector<Slot> m_slots;
  std::unique_ptr<detail::Statement> m_stmt;
  std::u16string m_wide;  // a text input's UTF-16 form, storage kept between calls
};

}  // namespace tessera::db
