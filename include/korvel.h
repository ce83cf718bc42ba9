// Everything the host may use of korvel, in one include.
#ifndef KORVEL_H
#define KORVEL_H

#include "korvel/version.h"
#include "korvel/records.h"
#include "korvel/subtitle.h"
#include "korvel/fonts.h"
#include "korvel/avs.h"
#include "korvel/cleanup.h"

#endif
