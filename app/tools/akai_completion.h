// Completing the samples of an Akai disc source: a volume's sample records
// are made from its directory alone, and each sample's header (rate, loop,
// root key, length) is read from the disc only when something needs it.
// Before a conversion or a display uses the zones, every missing header is
// read and each sample's loop and root key go into the zones that play it.
#pragma once
#include <cstdint>
#include <string>

#include "app/form_state.h"

class SF2;

// The disc reader of Akai samples: reads one sample's header from the disc
// into its record (and lays a matching loop edit over it), setting the
// record's header-read flag when the header was read and is sane.
class IAkaiSampleReader {
 public:
  virtual ~IAkaiSampleReader() = default;
  virtual void read_header(SF2& bank, TForm1State& form, uint16_t sample) = 0;
};

// The Akai disc reader of this build: the program's disc reader on the
// program's disc source (tests put a fake in its place).
IAkaiSampleReader*& akai_sample_reader();

// Does nothing unless the loaded bank comes from an Akai disc. With the
// progress window shown, a line in its status list tells what happens.
void complete_akai_samples(SF2& bank, TForm1State& form, IAkaiSampleReader* reader, bool progress_shown);
