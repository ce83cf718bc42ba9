// Subtitle tracks: the facade the host keeps per track and its two sources.
#ifndef KORVEL_SUBTITLE_H
#define KORVEL_SUBTITLE_H

#include "korvel/subtitle_track.h"
#include "korvel/external_subtitle.h"
#include "korvel/internal_subtitle.h"

#endif
