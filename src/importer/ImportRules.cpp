/*
 * Turns a LIMS result text into what is written for a variable. numberStart finds where a number
 * begins, and LeadingSymbol and PadResultText build on it. ConvertSymbolResult first tries the
 * variable's symbols against the whole result, then against the leading symbol, converting and
 * rounding the number that follows before the symbol's rule code picks the value. A result that no
 * symbol explains ends up as a comment.
 */
#include "importer/ImportRules.h"

#include "app/SharedServices.h"
#include "common/Text.h"
#include "importer/CommonUnitConvert.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera {

namespace {

// A '.' counts as the start of a number, so '.5' and '<.5' begin their number at the dot.
constexpr std::string_view kNumberChars = ".0123456789";

bool isNumberChar(char c) {
  return kNumberChars.find(c) != std::string_view::npos;
}

// Position where a number starts, or npos.
size_t numberStart(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (isNumberChar(text[i])) return i;
    // A '-' starts a number only when a digit or '.' follows it, so '-5' keeps its sign while '<-'
    // on its own finds no number.
    if (text[i] == '-' && i + 1 < text.size() && isNumberChar(text[i + 1])) return i;
  }
  return std::string_view::npos;
}

}  // namespace

int ResultDecimals(std::string_view resultText, int decPlaces) {
  if (decPlaces != CommonTypeVarRec::kKeepDecimals) return decPlaces;
  size_t dot = resultText.find('.');
  // With no '.', the whole length counts as decimals: '12' with 9999 gives 2.
  if (dot == std::string_view::npos) return static_cast<int>(resultText.size());
  return static_cast<int>(resultText.size() - dot - 1);
}

std::string LeadingSymbol(std::string_view text) {
  size_t pos = numberStart(text);
  if (pos == std::string_view::npos) return text::trim(text);
  return std::string(text.substr(0, pos));
}

std::string PadResultText(std::string_view text, int decimals) {
  std::string trimmed = text::trim(text);
  // LeadingSymbol returns the trimmed text only when no number starts, so equality means a text
  // without a number, such as 'ND'.
  if (trimmed == LeadingSymbol(text)) return trimmed;
  size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    int d = static_cast<int>(text.size() - dot - 1);
    // For '5.1' with 3 decimals, d is 1, so two zeros are appended to give '5.100'; '5.1234' with
    // 3 is returned as it is and never cut.
    if (d >= 1 && d < decimals)
      return std::string(text) + std::string(static_cast<size_t>(decimals - d), '0');
  }
  return std::string(text);
}

SymbolConversion ConvertSymbolResult(const Variant& result, const CommonTypeVarRec& variable,
                                     const std::string& sourceUnits, CommonUnitConvert* converter) {
  SymbolConversion out;
  const std::string resultText = result.toText();
  auto commentOnly = [&] {
    out.extraComment = Variant(text::trim(resultText));
    out.writeValue = false;
    return out;
  };

  if (!variable.gAllowSymbol()) return commentOnly();

  // A symbol that stands for the whole result ("ND", "TNTC").
  for (int i = 0; i < variable.SymbolCount(); ++i) {
    auto s = variable.GetSymbolByIndex(i);
    // Only symbols that allow no number can stand for the whole result, and they are compared
    // exactly with the untrimmed text.
    if (!s || s->allowNumeric || s->symbol != resultText) continue;
    out.valueText = resultText;
    out.value = s->rule == 4 ? s->factor : 0;
    out.writeValue = true;
    return out;
  }

  // A symbol in front of a number ("<5", "> 2420").
  const std::string rawPrefix = LeadingSymbol(resultText);
  if (rawPrefix.empty()) return commentOnly();
  // rest is whatever follows the raw symbol: '< 5' gives the prefix '< ' and the rest '5'.
  const std::string rest =
      rawPrefix.size() <= resultText.size() ? resultText.substr(rawPrefix.size()) : std::string();
  const std::string prefix = text::trim(rawPrefix);
  for (int i = 0; i < variable.SymbolCount(); ++i) {
    auto s = variable.GetSymbolByIndex(i);
    if (!s || s->symbol != prefix) continue;
    const bool restNumeric = text::isNumeric(rest);
    if (!restNumeric && s->allowNumeric) return commentOnly();
    auto parsed = text::parseNumber(rest);
    if (!parsed) {
      // Accepted by a symbol that allows no number, yet something follows
      // it: there is no value to take.
      out.conversionError = true;
      out.extraComment = Variant::null();
      out.writeValue = false;
      return out;
    }
    double number = *parsed;
    // Conversion comes before rounding, so the decimals apply in the variable's units: '<500' from
    // ug/l with factor 0.001 gives 0.5, and rule 2 then gives 0.25.
    if (converter) number = converter->GetConvertedResult(number, sourceUnits, variable.gUnits());
    if (variable.gDecPlaces() != CommonTypeVarRec::kKeepDecimals)
      number = RoundValue(number, variable.gDecPlaces());
    switch (s->rule) {
      case 0:
        out.value = number;
        break;
      case 2:
        out.value = number / 2;
        break;
      case 3:
        out.value = number * s->factor;
        break;
      case 4:
        out.value = s->factor;
        break;
      case 6:
        out.value = number * 2;
        break;
      default:
        out.value = 0;
        break;
    }
    // The value text shows the converted, rounded number, not the rule's result: in the example
    // above it reads '<0.5' while the value is 0.25.
    out.valueText = prefix + text::numberToText(number);
    out.extraComment = Variant::null();
    out.writeValue = true;
    return out;
  }
  return commentOnly();
}

}  // namespace tessera
