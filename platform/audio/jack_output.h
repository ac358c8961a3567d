// A JACK output played through the JACK client library: one client named
// "vrlp" with an output port a channel, joined to the input ports of one
// JACK "device" (the ports whose names begin with its name and a colon).
//
// A JACK server can stop at any time. The stream then says it is lost
// (OutputStream::lost) and plays no more; closing it is safe, and a stream
// opened afterwards joins whatever server runs then, or fails with
// StreamError::Lost while none does.
#pragma once
#include <memory>
#include <string>

#include "platform/audio/output_stream.h"

namespace vrlp::audio {

std::unique_ptr<OutputStream> make_jack_stream(std::string device);

}  // namespace vrlp::audio
