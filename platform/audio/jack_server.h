// The JACK server the program's clients join: the player's JACK streams, the
// device list of the outputs and the instrument sampler's drivers (through
// RtAudio) all go through here to join it, to ask whether one runs and to
// wait for one just started. Such a server takes clients before its driver
// has set its rate and made its ports; it then says 0 Hz and lists no port
// for a while, which is waited for here, nowhere else.
#pragma once
#include <jack/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vrlp::audio::jack_server {

// A client of the running server, never one that starts a server; null when
// none runs. Joining also keeps the process alive when the server stops
// under it (ignore_broken_pipes) and the library quiet.
jack_client_t* join(const char* name);
// Whether a server runs and takes clients now.
bool running();
// The rate the server of client runs at, waited for a while when it says
// 0 Hz; 0 still after that means it has not started running.
uint32_t rate(jack_client_t* client);
// The library's last words on a failure (it says nothing by itself).
std::string last_said();
// Calls list (which lists the server's devices and says how many it found)
// and, while it finds none and a server runs, again every 50 ms for up to
// two seconds; what it found last.
size_t list_once_ports_are_made(const std::function<size_t()>& list);

}  // namespace vrlp::audio::jack_server
