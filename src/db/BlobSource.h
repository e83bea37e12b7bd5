#pragma once
// A binary parameter value that the driver receives in pieces while the
// statement runs (ODBC data-at-execution), so that a large value - a file
// of many megabytes - is never held whole by the program: the source reads
// it from wherever it lives (a file, an archive member) one piece at a time.
//
// The statement asks for exactly size() bytes. A source that ends early or
// would deliver more is an error: the statement is cancelled and DbError
// raised, so a short read can never be stored as if it were the value.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessera::db {

class BlobSource {
 public:
  virtual ~BlobSource() = default;
  // The number of bytes the value has.
  virtual std::uint64_t size() const = 0;
  // Copies the next bytes into `buffer` (at most `capacity`) and answers
  // how many; 0 only when nothing is left. A failure is thrown (any
  // std::exception); the statement is then cancelled and the exception
  // passes through to the caller of the database operation.
  virtual std::size_t read(std::uint8_t* buffer, std::size_t capacity) = 0;
};

// A column whose value comes from a BlobSource (not owned; it must live
// until the operation returns).
struct StreamedColumn {
  std::string name;
  BlobSource* source = nullptr;
};

}  // namespace tessera::db
