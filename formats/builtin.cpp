/*
 * Fills the format table by calling the registration function of one format family after another.
 * The sequence of calls is the sequence of registration, so inserting a call midway changes the
 * position of the families behind it.
 */
#include "formats/builtin.h"

namespace vrlp::formats {

void register_builtin_formats() {
  register_pending_formats();
  register_soundfont_formats();
  register_audio_formats();
  register_ds404_formats();
  register_mpc_formats();
  register_akai_formats();
  register_sfz_formats();
  register_halion_formats();
  register_kontakt_formats();
  register_dls_formats();
  register_native_formats();
  register_renoise_formats();
  register_tyros_formats();
  register_emu_formats();
  register_akai_cd_formats();
  register_giga_formats();
  register_emulatorx_formats();
  register_sampletank_formats();
  register_wusik_formats();
  register_solton_formats();
}

}  // namespace vrlp::formats
