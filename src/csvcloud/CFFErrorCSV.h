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
#include <string>
#include <vector>

namespace tessera {

class CFFErrorCSV {
 public:
  std::string Description;
  std::string Code;

  static std::vector<CFFErrorCSV> ParseText(const std::string& responseText);
};

}  // namespace tessera
