#pragma once
// What the service control and activity windows give the watcher to paint:
// a status label and a text box. The window implements them with its
// widgets; the engine never sees a widget.
#include <cstdint>
#include <string>

namespace tessera {

// Colours as RGB values the way the windows store them: red 255, green
// 65280 (0x00FF00).
inline constexpr std::uint32_t kColourRed = 255;
inline constexpr std::uint32_t kColourGreen = 65280;

class StatusLabel {
 public:
  virtual ~StatusLabel() = default;
  virtual void setCaption(const std::string& text) = 0;
  virtual void setBackColour(std::uint32_t rgb) = 0;
};

class LogTextBox {
 public:
  virtual ~LogTextBox() = default;
  virtual void setText(const std::string& text) = 0;
};

}  // namespace tessera
