// The one record of a decode, composed of what each layer keeps: the
// symbol streams (bit reader, the 24 models, the mode stream), the row
// delivery and the header's pairMode. It lives in fltLoad's own scope; its
// blocks come from hostAlloc and go back through releaseDecoderState.
#ifndef ZORB_FILTER_DECODER_STATE_H
#define ZORB_FILTER_DECODER_STATE_H

#include <cstdint>

#include "codec/symbol_streams.h"
#include "filter/row_delivery.h"

namespace zorb {

struct DecoderState {
    SymbolStreams streams;
    RowDelivery delivery;
    uint32_t pairMode; // header value: flag bits and the end-of-row rule
};

} // namespace zorb

#endif
