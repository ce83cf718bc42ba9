// A host in one call: exits 0 when the burner's init loads the engine, 1 when
// it does not.
#include "pyrelle.h"

int main()
{
    Pyrelle burner;
    const bool loaded = burner.init();
    burner.release();
    return loaded ? 0 : 1;
}
