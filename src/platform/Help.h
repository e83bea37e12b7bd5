#pragma once
// The help: a folder of HTML pages, one per topic, named topic + ".html",
// and "index.html" for the contents. Topics are context numbers (12036) or
// six-character topic identifiers ("1Q5H2K"); both arrive as text.
#include <filesystem>
#include <optional>
#include <string_view>

namespace tessera::platform {

// The contents topic; when its own page is missing the index is shown.
inline constexpr std::string_view kHelpContentsTopic = "12036";
inline constexpr std::string_view kHelpIndexPage = "index.html";

// The page of `topic` in `helpFolder`: topic + ".html" when that file
// exists; the index for an empty (blank) topic or the contents topic
// without its own page. nullopt when the topic is not letters and digits
// only (so it cannot point outside the folder) or the page does not exist.
std::optional<std::filesystem::path> helpPagePath(const std::filesystem::path& helpFolder,
                                                  std::string_view topic);
std::optional<std::filesystem::path> helpPagePath(const std::filesystem::path& helpFolder,
                                                  long topic);

// Opens the topic's page with the default handler. False when there is no
// such page or the handler could not be started.
bool showHelpTopic(const std::filesystem::path& helpFolder, std::string_view topic);

}  // namespace tessera::platform
