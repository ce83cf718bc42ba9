// The library's version, for hosts and the command-line host.
#include "pyrelle/types.h"

extern "C" PYRELLE_EXPORT const char* pyrelle_version()
{
    return "0.1.0";
}
