#pragma once
// One error item of a platform answer: a code and a description.
//
// ParseText reads an error body as JSON (member order kept): an object
// gives one item per member, named by the member (code) with its value
// (description); a list gives the items of its elements in order; a member
// whose value is itself an object or list contributes that value's items
// instead. Strings are taken without quotes, other scalars as JSON text.
// So {"errorCode":"E12","message":"Bad request"} gives errorCode/E12 and
// message/Bad request, and commas inside a description stay in it.
// A body that is not JSON gives one item with an empty code and the whole
// text, "[" and "]" removed, as description; an empty body gives no items.
//
// An answer may be up to 64 MB: ParseText keeps the first kMaxItems items
// and counts the others (`omitted`), and cuts a code or description longer
// than kMaxTextBytes (at a character boundary, "..." appended). The body is
// read as a stream, never held as a document, so a list of thirty million
// numbers costs a counter, not gigabytes.
#include <cstddef>
#include <string>
#include <vector>

namespace tessera {

class CFFErrorCSV {
 public:
  std::string Description;
  std::string Code;

  static constexpr std::size_t kMaxItems = 50;
  static constexpr std::size_t kMaxTextBytes = 1000;

  // `omitted`, when given, receives the number of items left out.
  static std::vector<CFFErrorCSV> ParseText(const std::string& responseText,
                                            std::size_t* omitted = nullptr);
  // The items as lines, "code: description" CR LF each, and "... and N
  // more" CR LF when `omitted` is not 0.
  static std::string ListText(const std::vector<CFFErrorCSV>& items, std::size_t omitted);
  // `text` cut to kMaxTextBytes as ParseText cuts it.
  static std::string capped(std::string text);
};

}  // namespace tessera
