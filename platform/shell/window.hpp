// The one window the shell opens and the page it shows, as the application describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qs::shell {

// A picture in RGBA form, rows top to bottom: width * height * 4 bytes.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct WindowSettings {
  std::string label;
  std::string page;  // a path of the asset table, served at the local origin
  std::string title;
  int width = 800;  // inner size in logical pixels
  int height = 600;
  bool centered = true;
  bool resizable = false;
};

}  // namespace qs::shell
