// What the two auditions write: the DirectMusic port's temporary collection
// is named once per run from the run's id, and the card's audition of a
// single layer marks that layer alone.
#pragma once
#include <cstdint>
#include <string>

class SF2;

namespace vrlp::audition {

// "vrlp_" + the id's first eight bytes as "%02X%02X%02X%02X-%02X%02X-%02X%02X" + ".dls".
std::string dls_file_name(const uint8_t run_id[16]);

// Sets the preset's export mark to flag and, when layer_position names one
// of its layer tokens, that layer's, its zones' (ZONEDATA::written), their
// samples' and the samples' stereo partners'.
void mark_layer_for_export(SF2& bank, int32_t preset, int32_t layer_position, uint8_t flag);

// Cuts preset p's layer list to the token at layer_position.
void keep_only_layer(SF2& bank, int32_t preset, int32_t layer_position);

// Whether any sample carries the export mark; whether a marked one holds
// interleaved stereo data.
bool any_sample_marked(const SF2& bank);
bool marked_interleaved_stereo(const SF2& bank);

}  // namespace vrlp::audition
