// libkorvel.so is korvel_core linked whole; this unit only compiles the
// umbrella header once with the library's own flags, so that the public
// interface builds on its own.
#include "korvel.h"
