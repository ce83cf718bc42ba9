// Everything the host may use of pyrelle, in one include.
#ifndef PYRELLE_H
#define PYRELLE_H

#include "pyrelle/version.h"
#include "pyrelle/types.h"
#include "pyrelle/pyrelle.h"

#endif
