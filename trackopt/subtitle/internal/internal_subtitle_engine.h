// What the internal subtitle track hands the conversion engine as the
// callback of a decode pass: (subtitle, n, track); 1 for a null subtitle,
// else the track's readSubtitlInfo(subtitle, n).
#ifndef KORVEL_INTERNAL_SUBTITLE_ENGINE_H
#define KORVEL_INTERNAL_SUBTITLE_ENGINE_H

#include "convert_imports.h"

int onEngineSubtitle(FFAVSubtitle* subtitle, int n, void* user);

#endif
