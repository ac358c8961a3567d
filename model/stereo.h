// Reshaping the sample table for a destination: interleaved stereo split
// into linked halves, mono samples paired by name, names made unique, and
// the keys the sample list is sorted by.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/window_state.h"

class SF2;

// The program's one rule for stereo pairs: samples index and its partner are
// a pair only when each names the other and one is the left half, the other
// the right.
bool mutual_stereo_pair(const SF2& bank, uint32_t index);
// Unlinks every sample whose partner is not a mutual pair with it; such a
// half plays as the mono sample it is. Returns how many were unlinked. Every
// bank read goes through it.
int32_t keep_mutual_stereo_pairs(SF2& bank);

// A mono-role sample holding both channels in one block of data.
bool interleaved_stereo(const SAMPLEDATA& s);

// True for the destination keys whose writers take interleaved stereo as it is.
bool destination_keeps_stereo(const std::string& dest_key);

// Turns every interleaved stereo sample into a linked left/right pair and
// doubles the zones that use it (panned hard left and right), unless the
// destination keeps stereo and always_split is 0. Refuses (false, the bank
// left as it is, the reason in *refusal) where the halves would take the
// bank beyond 65535 samples.
bool split_stereo_for_destination(SF2& bank, const std::string& dest_key, uint8_t always_split,
                                  std::string* refusal = nullptr);

// Links mono samples named "...L" / "...R" (upper case) as stereo pairs
// (only with the "AkaiLinkMono" option of settings on).
void find_stereo_pairs(SF2& bank, const SETTINGS& settings);

// Links unpaired mono samples whose output names differ only by an L/R
// marker and whose rate, root key and loop mode agree; returns the number of
// pairs and appends their names to report.
int32_t pair_stereo_by_output_name(SF2& bank, std::string& report);

// Letters appended to duplicate sample names ("Kick", "Kicka", "Kickb"...).
void make_sample_names_unique(SF2& bank);
// The same among the samples marked for export only.
void make_selected_names_unique(SF2& bank);
// Numbers appended to duplicate texts ("Snare01", "Snare02"...): names[i]
// and values[i] belong to sample i; marked samples open the groups; names
// are kept within max_len characters.
void number_duplicate_names(const SF2& bank, const FormOptions& options, std::vector<std::string>& names,
                            const std::vector<int32_t>& values, int32_t max_len);
// Unlinks exported pairs whose halves loop differently, naming them "-L" and "-R".
void name_stereo_halves(SF2& bank);

// The letters for duplicate number k: "a".."x", then "ba"..., then "baa"...
std::string duplicate_letters(int32_t k);

// Sets every sample's sort_key and velocity_sort_key from the zones for the
// "SortMoreSamples" setting (1 ascending by high key, 2 descending by low key;
// any other value leaves them alone).
void sort_samples_by_zone_key(SF2& bank, int32_t setting);
// Orders one node group of the sample list (node data = sample index) by
// those keys, as the list's bubble sort does; setting 0 leaves it alone.
void sort_sample_group(const SF2& bank, std::vector<int32_t>& sample_indices, int32_t setting);
