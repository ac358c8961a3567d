#include "app/convert/env.h"

#include "platform/host.h"

namespace vrlp::convert {

void Bars::show() const {
  if (IProgress* p = host().progress) {
    p->set_bank_progress(bank);
    p->set_sample_progress(sample);
  }
}

bool ConvertEnv::cancelled() const { return host().progress && host().progress->cancelled(); }

void ConvertEnv::status(const std::string& line) const {
  if (host().progress) host().progress->add_status(line);
}

void ConvertEnv::pump() const { pump_messages(); }

void ConvertEnv::set_file_text(const std::string& text) const {
  if (frame) frame->set_file_text(text);
}

void ConvertEnv::bank_caption(const std::string& text) const {
  if (host().progress) host().progress->set_bank_caption(text);
}

void ConvertEnv::item_caption(const std::string& text) const {
  if (host().progress) host().progress->set_item_caption(text);
}

void ConvertEnv::wait(uint32_t ms) const {
  if (!clock) {
    pump();
    return;
  }
  const uint32_t start = clock->tick_ms();
  do {
    pump();
  } while (clock->tick_ms() - start < ms);
}

int ConvertEnv::message(const std::string& text, int flags) const {
  return message_box(text, get_text(model.caption), flags);
}

}  // namespace vrlp::convert
