// The burner object the host drives.
#ifndef PYRELLE_PYRELLE_H
#define PYRELLE_PYRELLE_H

#include "pyrelle/types.h"

#endif
