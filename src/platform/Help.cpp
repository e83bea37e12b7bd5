/*
 * Maps a help topic to an existing page in the help folder and opens it with the desktop's
 * handler; showHelpTopic goes through helpPagePath, and the numeric overload turns the number into
 * text first.
 */
#include "platform/Help.h"

#include <string>
#include <system_error>

#include "common/Text.h"
#include "platform/Shell.h"

namespace tessera::platform {

namespace fs = std::filesystem;

namespace {

bool isTopicText(std::string_view t) {
  // Only 1 to 32 ASCII letters or digits pass, so no separator or dot can reach the path.
  if (t.empty() || t.size() > 32) return false;
  for (char c : t) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

std::optional<fs::path> existingFile(const fs::path& p) {
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return p;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> helpPagePath(const fs::path& helpFolder, std::string_view topic) {
  std::string t = text::trim(topic);
  if (t.empty()) return existingFile(helpFolder / std::string(kHelpIndexPage));
  if (!isTopicText(t)) return std::nullopt;
  if (auto page = existingFile(helpFolder / (t + ".html"))) return page;
  // The contents topic falls back to the index only after its own page turns out to be missing.
  if (t == kHelpContentsTopic) return existingFile(helpFolder / std::string(kHelpIndexPage));
  return std::nullopt;
}

std::optional<fs::path> helpPagePath(const fs::path& helpFolder, long topic) {
  return helpPagePath(helpFolder, std::to_string(topic));
}

bool showHelpTopic(const fs::path& helpFolder, std::string_view topic) {
  auto page = helpPagePath(helpFolder, topic);
  if (!page) return false;
  std::error_code ec;
  fs::path absolute = fs::absolute(*page, ec);
  return openWithDefaultHandler((ec ? *page : absolute).string());
}

}  // namespace tessera::platform
