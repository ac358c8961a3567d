// The devices of RtAudio's backends as the audio layer lists them: the
// player's outputs and the instrument sampler's drivers walk them here.
#pragma once
#include <RtAudio.h>

#include <cstddef>
#include <functional>
#include <string>

namespace vrlp::audio {

using EachDevice = std::function<void(unsigned index, const std::string& name, const RtAudio::DeviceInfo& info)>;
// Calls f for each device the backend lists now with at least `outputs`
// output channels: its number, its name as the program lists it ("Jack:
// system") and what the backend says of it; how many. A backend whose
// server or driver is missing lists nothing.
size_t each_device(RtAudio::Api api, unsigned outputs, const EachDevice& f);
// Lists through list (how many it found): a JACK server just started is
// given the while it takes to make its ports.
size_t list_devices(RtAudio::Api api, const std::function<size_t()>& list);

}  // namespace vrlp::audio
