// The library entry point that the host's loader calls; nothing to set up.
#include "zorbflt.h"

extern "C" int32_t DllMain(void *, uint32_t, void *) { return 1; }
