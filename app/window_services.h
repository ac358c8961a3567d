// The window-side services the model and the format code report through:
// message pumping with Escape detection; the desktop's look, its web browser
// and Qt's own texts.
#pragma once
#include "platform/host.h"

class QtMessagePump : public vrlp::IMessagePump {
 public:
  void process_messages() override;
  void wait_for_messages(uint32_t ms) override;
  bool escape_pressed() override;
};

namespace vrlp {
// True when the desktop names a program for web pages ($BROWSER, or the
// https handler xdg-mime reports).
bool web_browser_available();
// The program's look: Qt's Fusion style with the desktop's own font (Qt
// scales with the screen's device-pixel ratio by itself).
void apply_desktop_look();
// Qt's own texts (the file dialogs' buttons and labels) in Polish or English.
void use_qt_language(bool polish);
}  // namespace vrlp
