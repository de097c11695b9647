// The host records as the module compiles them (C++), checked at compile time.
#include <type_traits>

#include "record_layout.h"

static_assert(std::is_same_v<RowCallback, int32_t (*)(ImageInfo *, BitmapDesc *, uint8_t *, uint32_t, int32_t,
                                                      int32_t, uint32_t)>,
              "the RowCallback takes the seven arguments in host order");
static_assert(std::is_same_v<decltype(&fltInfo), FltInfoFn> && std::is_same_v<decltype(&fltLoad), FltLoadFn>,
              "the entry points match the types that hosts look them up with");
