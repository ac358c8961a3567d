// The format families of this program, registered in this order when the
// table is first used. A family that lands adds its registration here.
#pragma once

namespace vrlp::formats {

void register_builtin_formats();

// The families.
void register_pending_formats();  // recognised, not read yet: replaced as their families land
void register_soundfont_formats();
void register_audio_formats();
void register_ds404_formats();
void register_mpc_formats();
void register_akai_formats();
void register_sfz_formats();
void register_halion_formats();
void register_kontakt_formats();
void register_dls_formats();
void register_native_formats();
void register_renoise_formats();
void register_tyros_formats();
void register_emu_formats();
void register_akai_cd_formats();
void register_giga_formats();
void register_emulatorx_formats();
void register_sampletank_formats();
void register_wusik_formats();
void register_solton_formats();

}  // namespace vrlp::formats
