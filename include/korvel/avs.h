// The AviSynth script writer.
#ifndef KORVEL_AVS_H
#define KORVEL_AVS_H

#include "korvel/export.h"

#endif
