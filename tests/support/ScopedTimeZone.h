#pragma once
// Sets TZ for a scope and restores the previous value (or its absence) when
// the scope ends, so that time-zone rules can be tested with a fixed zone.
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace tessera::testsupport {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_old)
      setenv("TZ", m_old->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> m_old;
};

}  // namespace tessera::testsupport
