#include "app/SharedServices.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "app/AppContext.h"
#include "app/ConfigCipher.h"
#include "app/KELConfiguration.h"
#include "app/RunContext.h"
#include "app/SettingKeys.h"
#include "common/DateTime.h"
#include "common/Text.h"

namespace tessera {

namespace {

ConfigPasswordAsker* g_asker = nullptr;

}  // namespace

namespace {

// Marks the stored form written since the scramble works on bytes: the
// older form always begins with "|~", so the two never mix.
constexpr std::string_view kStoredFormMarker = "b64:";

// The older stored form: the scramble over code points, stored as UTF-8.
std::string unscrambleLegacy(const std::string& stored) {
  std::u32string s = text::decodeUtf8(stored);
  if (s.size() < 7) return {};
  std::u32string body = s.substr(4, s.size() - 7);
  const long n = static_cast<long>(body.size());
  std::u32string out(static_cast<size_t>(n), U'\0');
  // body[k] (k = 0..n-1) holds the character at position p = n - k.
  for (long k = 0; k < n; ++k) {
    long p = n - k;
    out[static_cast<size_t>(p - 1)] = static_cast<char32_t>(static_cast<long>(body[k]) + 2 + p);
  }
  return text::encodeUtf8(out);
}

}  // namespace

std::string ScramblePassword(const std::string& plain) {
  if (plain.empty()) return {};
  const long n = static_cast<long>(plain.size());
  static std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick(1, 128);
  std::string frame = "|~";
  frame.push_back(static_cast<char>(pick(rng)));
  frame.push_back(static_cast<char>(pick(rng)));
  // Byte arithmetic wraps around, so every byte of every password has a
  // scrambled form, whatever its value and position.
  for (long p = n; p >= 1; --p) {
    unsigned b = static_cast<unsigned char>(plain[static_cast<size_t>(p - 1)]);
    frame.push_back(static_cast<char>((b - 2u - static_cast<unsigned>(p)) & 0xFFu));
  }
  for (int i = 0; i < 3; ++i) frame.push_back(static_cast<char>(pick(rng)));
  return std::string(kStoredFormMarker) + ConfigCipher::toBase64(frame);
}

std::string UnscramblePassword(const std::string& stored) {
  if (stored.empty()) return {};
  if (!text::startsWith(stored, kStoredFormMarker)) return unscrambleLegacy(stored);
  std::optional<std::string> frame =
      ConfigCipher::fromBase64(std::string_view(stored).substr(kStoredFormMarker.size()));
  if (!frame || frame->size() < 7) return {};
  const std::string body = frame->substr(4, frame->size() - 7);
  const long n = static_cast<long>(body.size());
  std::string out(static_cast<size_t>(n), '\0');
  for (long k = 0; k < n; ++k) {
    long p = n - k;
    unsigned b = static_cast<unsigned char>(body[static_cast<size_t>(k)]);
    out[static_cast<size_t>(p - 1)] =
        static_cast<char>((b + 2u + static_cast<unsigned>(p)) & 0xFFu);
  }
  return out;
}

double RoundValue(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  if (value == 0) return 0;
  // The value's 15 significant digits as an exact decimal: digits x 10^exp.
  char buf[64];
  // As printf's "%.14e", without its format parsing: once per value.
  *std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 14)
       .ptr = '\0';
  std::string mant(buf, buf + 16);  // d.dddddddddddddd
  int exp10 = std::atoi(buf + 17) - 14;
  std::string digits = mant.substr(0, 1) + mant.substr(2);
  exp10 += decimals;  // multiply by 10^decimals exactly
  // Round the decimal to an integer, halves away from zero.
  std::string intDigits;
  if (exp10 >= 0) {
    intDigits = digits + std::string(static_cast<size_t>(exp10), '0');
  } else {
    long keep = static_cast<long>(digits.size()) + exp10;
    bool up;
    if (keep < 0) {
      intDigits = "0";
      up = false;
    } else {
      intDigits = keep == 0 ? "0" : digits.substr(0, static_cast<size_t>(keep));
      up = digits[static_cast<size_t>(keep)] >= '5';
    }
    if (up) {
      int i = static_cast<int>(intDigits.size()) - 1;
      while (i >= 0 && intDigits[static_cast<size_t>(i)] == '9')
        intDigits[static_cast<size_t>(i--)] = '0';
      if (i < 0)
        intDigits.insert(intDigits.begin(), '1');
      else
        ++intDigits[static_cast<size_t>(i)];
    }
  }
  std::string text = intDigits + "e" + std::to_string(-decimals);
  double r = std::strtod(text.c_str(), nullptr);
  // Near the largest double, 15 digits rounded up leave the range: such a
  // value has no decimals to round and stays as it is.
  if (!std::isfinite(r)) return value;
  return value < 0 ? -r : r;
}

std::string SqlDateLiteral(double date, int dbType) {
  if (dbType == 1)
    return "TO_DATE('" + dt::format(date, "dd-mmm-yyyy hh:mm:ss AMPM") +
           "','dd-Mon-yyyy HH:MI:SS AM')";
  if (dbType == 2) return "'" + dt::format(date, "yyyy-mm-dd hh:mm:ss") + "'";
  return {};
}

std::string AuditUser() {
  return "VIA_M70436";
}

std::string AuditUserOf(const RunContext* run) {
  if (run && !run->auditUser.empty()) return run->auditUser;
  return AuditUser();
}

void setConfigPasswordAsker(ConfigPasswordAsker* asker) {
  g_asker = asker;
}

bool SaveConfiguration() {
  return SaveConfiguration(engineContextFromProcess());
}

bool SaveConfiguration(const EngineContext& ctx) {
  KELConfiguration* cfg = ctx.config;
  if (!cfg) return false;
  if (!cfg->ChangeWasMade()) return true;
  try {
    cfg->setEncryptData(text::upper(cfg->item(keys::EncryptProtectConfig)) == "YES");
    if (cfg->item(keys::PasswordProtectConfig) == "YES") {
      if (!g_asker || !g_asker->askConfigPassword(cfg->item(keys::PasswordProtectConfigPassword)))
        return false;
    }
  } catch (const std::exception& e) {
    writeLog(std::string("Saving the configuration failed: ") + e.what(), 1);
    return false;
  }
  if (!cfg->SaveConfig()) return false;
  ctx.activityLog("Configuration saved to " + cfg->path());
  return true;
}

std::string ReadOnlyFolderHint(int err, std::string_view settingKey, bool serviceMode) {
  if (err != EROFS || !serviceMode) return "";
  return " (the service may write only in its home: add the folder named by " +
         std::string(settingKey) +
         " to ReadWritePaths= of its unit, with 'systemctl edit tessera-lims')";
}

}  // namespace tessera
