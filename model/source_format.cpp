#include "model/source_format.h"

const char source_format_tags[SOURCE_TAG_ROWS][20] = {
    ".sf2", ".gig", "WAVE", "AKAI", ".snd", ".sth", "EMU", ".dls", ".sfp", ".404", ".sts", ".akp",
    ".fxp", ".nki", ".sfz", ".WusikSND", "AUTODETECT_CD", ".exb", ".bank", ".dashsnd", ".xrni", ".tvn", "",
};
