/*
 * Implements the shared text rules declared in Text.h: blank trimming and ASCII casing, the
 * numeric-text grammar that parseNumber and clampedInteger build on, number printing, splitting
 * and joining, and UTF-8 handling. needsEscape, escapeControl and toValidUtf8 all step through
 * text with validSequenceLength, so the three agree on which bytes are valid. decodeUtf8 uses its
 * own, shorter check of lead and continuation bytes. No function keeps state between calls.
 */
#include "common/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessera::text {

namespace {
// Only space and tab count as blank. CR, LF and other whitespace are kept by trim and make isBlank
// false.
bool isBlankChar(char c) {
  return c == ' ' || c == '\t';
}
}  // namespace

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlankChar(s[b])) ++b;
  while (e > b && isBlankChar(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The length test returns before upper copies both strings. ASCII-only folding never changes a
// byte length.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return upper(a) == upper(b);
}

bool isBlank(std::string_view s) {
  for (char c : s)
    if (!isBlankChar(c)) return false;
  return true;
}

// Walks the grammar in one pass: sign, digits with at most one point, then an optional exponent.
// Any character left over makes the text non-numeric. So " -12.5e3 " and "5." pass, while "."
// fails the digit count and "1e" fails on the exponent digits.
bool isNumeric(std::string_view in) {
  std::string s = trim(in);
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      ++i;
      ++expDigits;
    }
    if (expDigits == 0) return false;
  }
  // A second point or a stray letter stops the digit loop early and is caught here, as in "1.2.3".
  return i == n;
}

std::optional<double> parseNumber(std::string_view s) {
  if (!isNumeric(s)) return std::nullopt;
  std::string t = trim(s);
  // Only text that passed isNumeric reaches strtod, so it reads the whole trimmed string. The
  // finite check turns overflow such as "1e999" into no value.
  double v = std::strtod(t.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

double roundHalfEven(double v) {
  // nearbyint follows the current floating-point rounding mode; under round-to-nearest, halves go
  // to even: 2.5 -> 2, 3.5 -> 4.
  return std::nearbyint(v);
}  // default FE_TONEAREST

long long clampedInteger(std::string_view s, long long lo, long long hi, long long fallback) {
  auto v = parseNumber(s);
  if (!v) return fallback;
  // Rounding comes before clamping. With lo 0 and hi 10, "2.5" gives 2, "10.4" gives 10 and "1e30"
  // gives 10.
  double r = roundHalfEven(*v);
  if (r < static_cast<double>(lo)) return lo;
  if (r > static_cast<double>(hi)) return hi;
  return static_cast<long long>(r);
}

std::string numberToText(double v) {
  if (v == 0) return "0";
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
  // std::to_chars with a precision writes what printf's "%.15g" and
  // "%.*f" write, without parsing a format for every value.
  char buf[64];
  // General format with 15 digits uses an exponent only below 1e-4 or from 1e15 up, so an "e" here
  // means one of those two ranges.
  std::string s(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr);
  auto e = s.find('e');
  if (e == std::string::npos) return s;
  int exp = std::atoi(s.c_str() + e + 1);
  // Small magnitudes down to 1e-15 are rewritten in fixed form. For 1e-5 the exponent is -5, so 19
  // decimals keep 15 significant digits, and cutting zeros gives "0.00001".
  if (exp >= -15 && exp < 15) {
    // Fixed notation with the same 15 significant digits, trailing zeros cut.
    s.assign(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                                exp < 0 ? 14 - exp : 0)
                      .ptr);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }
  // Exponent form keeps the mantissa and drops the exponent's leading zeros: "1.5e-20" becomes
  // "1.5E-20" and "1e+20" becomes "1E+20".
  std::string mant = s.substr(0, e);
  char sign = s[e + 1] == '-' ? '-' : '+';
  return mant + "E" + sign + std::to_string(std::abs(exp));
}

std::string formatThousands(double v, int decimals) {
  char buf[64];
  // The absolute value is formatted so that no sign sits among the digits being grouped.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
  std::string s(buf);
  auto dot = s.find('.');
  std::string ip = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot);
  std::string out;
  int count = 0;
  for (auto it = ip.rbegin(); it != ip.rend(); ++it) {
    // Digits are taken from the right with a comma before every third, so "1234567" becomes
    // "1,234,567".
    if (count && count % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++count;
  }
  // The sign is shown only if the rounded text has a nonzero digit, so -0.001 with 2 decimals
  // prints "0.00", not "-0.00".
  bool negative = v < 0 && std::string(buf).find_first_not_of("0.") != std::string::npos;
  return (negative ? "-" : "") + out + frac;
}

// An empty input gives one empty part, and adjacent separators give an empty part between them:
// "a,,b" gives three parts.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, p - start));
    start = p + 1;
  }
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  // An empty separator would match at every position, so the whole text is returned as the single
  // part.
  if (sep.empty()) return {std::string(s)};
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t p; (p = s.find(sep, start)) != std::string_view::npos; start = p + sep.size())
    out.emplace_back(s.substr(start, p - start));
  out.emplace_back(s.substr(start));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Scanning resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again: replacing "a" with "aa" in "aa" gives "aaaa".
    pos += to.size();
  }
  return s;
}

bool startsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four. Anything else, a stray continuation byte included, gives 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // 0x7F >> len keeps the lead byte's payload bits. For "é" (C3 A9), 0xC3 & 0x1F is 3, and (3 <<
    // 6) | 0x29 is 0xE9.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only one byte is skipped, so each following byte is tried again as a possible lead.
    if (!ok) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encodeUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) appendUtf8(out, cp);
  return out;
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i] (1..4), or 0 when the
// bytes there do not form one (overlong forms and surrogates included).
size_t validSequenceLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t len;
  char32_t min;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Values past
  // U+10FFFF and UTF-16 surrogates are rejected too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// U+0080..U+009F are exactly the two-byte sequences C2 80 to C2 9F.
bool isC1(std::string_view s, size_t i, size_t len) {
  return len == 2 && static_cast<unsigned char>(s[i]) == 0xC2 &&
         static_cast<unsigned char>(s[i + 1]) < 0xA0;
}

void appendHexEscape(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[c >> 4];
  out += digits[c & 0x0F];
}

}  // namespace

bool needsEscape(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    if (c < 0x80) return true;  // C0 or DEL
    size_t len = validSequenceLength(s, i);
    // Stepping by whole sequences keeps the continuation bytes of a valid character from being
    // tested as lone bytes.
    if (len == 0 || isC1(s, i, len)) return true;
    i += len;
  }
  return false;
}

std::string escapeControl(std::string_view s) {
  // Text with nothing to escape is copied once and returned unchanged.
  if (!needsEscape(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (c == '\r')
        out += "\\r";
      else if (c == '\n')
        out += "\\n";
      else if (c == '\t')
        out += "\\t";
      else
        appendHexEscape(out, c);
      ++i;
      continue;
    }
    size_t len = validSequenceLength(s, i);
    if (len == 0) {
      appendHexEscape(out, c);
      ++i;
    } else if (isC1(s, i, len)) {
      // Both bytes of a C1 control are escaped, so U+0085 becomes "\xc2\x85".
      appendHexEscape(out, c);
      appendHexEscape(out, static_cast<unsigned char>(s[i + 1]));
      i += 2;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = validSequenceLength(s, i);
    if (len == 0) {
      // These three bytes are U+FFFD in UTF-8. One is written per rejected byte, so an overlong C0
      // 80 becomes two replacements.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace tessera::text
