// The keys whose programs name sample files written beside them, and the
// writers' options those keys keep between conversions.
#pragma once
#include "formats/halion/halion.h"
#include "formats/kontakt/kontakt.h"

namespace vrlp::test {

// Every key that writes a program and the sample files it names but the
// raw AKAI copy, which takes an AKAI disc alone.
inline constexpr const char* kMultiFileKeys[] = {
    "sfzet_wave", "sfzet_ogg80", "sfzet_ogg500", "halion",    "kontaktStruct", "kontaktParam", "kontaktMode3", "akp16",
    "akp24",      "sts",         "emulatorx",    "wusikbank", "wusikprst",     "wusikv4",      "newformat"};

// Puts the HALION and Kontakt writers' options (kept between conversions)
// back as they were when a test that converts with them ends.
struct WriterOptionsReset {
  ~WriterOptionsReset() {
    halion_module().reset();
    kontakt_module().reset();
  }
};

}  // namespace vrlp::test
