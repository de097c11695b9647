// Plans the rows and writes the stream: planning on a second thread while
// this one writes, or on this one when no thread can be had.
#ifndef ZORB_ENCODER_PLANNING_PIPELINE_H
#define ZORB_ENCODER_PLANNING_PIPELINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/coded_rows.h"
#include "encoder/encoder.h"

namespace zorb {

// Appends the stream to file. On failure, planFailed tells a planning error
// (a run too long for the escape width) from one of the writer.
bool planAndWrite(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits,
                  std::vector<uint8_t> &file, std::string &error, bool &planFailed);

} // namespace zorb

#endif
