// Creation of plain top-level windows for code that has no window system of
// its own (the model side). The GUI installs the factory at start-up; until
// then, and in headless runs, no window is made and the id is 0.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vrlp {

struct WindowRequest {
  std::string class_name;
  std::string title;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t style = 0;
};

// Makes the window at 0, 0 with no parent and returns its stable 32-bit id
// (platform/handles.h), or 0 when it could not be made.
using WindowFactory = std::function<uint32_t(const WindowRequest&)>;

// Installs the factory (an empty function removes it).
void set_window_factory(WindowFactory factory);
uint32_t create_window(const WindowRequest& request);

}  // namespace vrlp
