#pragma once
// The rules by which the import turns one LIMS result into what is written
// for one variable: how many decimals the value text shows, how a text is
// padded to them, which leading symbol a result carries ("<5" -> "<") and
// what a symbolled result ("<5", "ND", ">2420") becomes under the
// variable's symbol rules.
//
// Pure functions over texts and a variable record; no database. The import
// run (CommonImport) calls them for every result; they live here so that
// every rule can be checked case by case.
//
// Failure: nothing here throws. ConvertSymbolResult reports a result it
// accepted but could not read as a number through `conversionError`.
#include <string>
#include <string_view>

#include "common/Variant.h"

namespace tessera {

class CommonTypeVarRec;
class CommonUnitConvert;

// `decPlaces` unless it is 9999 (keep the decimals as delivered); for 9999
// the number of characters after the first "." of `resultText`, or the
// whole length of the text when it has no ".".
int ResultDecimals(std::string_view resultText, int decPlaces);

// The text up to where a number starts: the first character that is one of
// ".0123456789", or a "-" that is not the last character and is followed
// by one of them. "" when the number starts at the first character; the
// whole text trimmed when no number starts anywhere. Not trimmed otherwise
// ("< 5" gives "< ").
std::string LeadingSymbol(std::string_view text);

// A text that holds no number comes back trimmed. Otherwise, when it holds
// a "." followed by d >= 1 characters and d < decimals, zeros are appended
// up to `decimals` ("5.1", 3 -> "5.100"); else it comes back unchanged
// ("5", 3 -> "5").
std::string PadResultText(std::string_view text, int decimals);

// What a non-numeric result becomes for a variable.
struct SymbolConversion {
  double value = 0;
  std::string valueText;
  Variant extraComment = Variant::null();  // Null: no comment from the result
  bool writeValue = false;
  // A symbol accepted the result but the text after it is no number; then
  // nothing is to be written and extraComment is Null.
  bool conversionError = false;
};

// The variable's symbol rules applied to `result`:
//  - a variable without symbols: the trimmed result becomes the comment;
//  - a symbol not allowing numbers that equals the whole result: value 0,
//    or the symbol's factor under rule 4; value text the result;
//  - a leading symbol followed by a number ("<5"): the number (converted
//    from `sourceUnits` to the variable's units when `converter` is given,
//    rounded half away from zero to the variable's decimals unless 9999)
//    taken by rule code: 0 the number, 2 half of it, 3 the number times the
//    factor, 4 the factor, 6 twice the number, any other code 0; value text
//    the trimmed symbol + the number;
//  - a leading symbol not allowing numbers followed by other text: accepted
//    but not readable (conversionError);
//  - anything else: the trimmed result becomes the comment.
// The first symbol (in the variable's order) whose text fits decides.
SymbolConversion ConvertSymbolResult(const Variant& result, const CommonTypeVarRec& variable,
                                     const std::string& sourceUnits,
                                     CommonUnitConvert* converter = nullptr);

}  // namespace tessera
