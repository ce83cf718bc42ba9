// The catalogue of installed TrueType fonts.
#ifndef KORVEL_FONTS_H
#define KORVEL_FONTS_H

#include "korvel/export.h"

#endif
