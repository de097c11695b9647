/* The host records as a C host compiles them: the same offsets as in C++. */
#include "record_layout.h"
