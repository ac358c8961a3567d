/*
 * Walks the outputs RtAudio reports for one backend and hands the usable ones to a callback; a
 * JACK listing goes through jack_server first, other backends are listed directly.
 */
#include "platform/audio/rtaudio_devices.h"

#include "platform/audio/jack_server.h"

namespace vrlp::audio {

size_t each_device(RtAudio::Api api, unsigned outputs, const EachDevice& f) {
  size_t listed = 0;
  try {
    RtAudio rt(api);
    rt.showWarnings(false);
    const unsigned count = rt.getDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
      const RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
      if (!info.probed || info.outputChannels < outputs) continue;
      f(i, RtAudio::getApiDisplayName(api) + ": " + info.name, info);
      // Counted one by one, so devices already handed to f still count when a later query throws.
      ++listed;
    }
  } catch (const RtAudioError&) {
    // A backend whose server or driver is missing lists nothing.
  }
  return listed;
}

size_t list_devices(RtAudio::Api api, const std::function<size_t()>& list) {
  return api == RtAudio::UNIX_JACK ? jack_server::list_once_ports_are_made(list) : list();
}

}  // namespace vrlp::audio
