#include "encoder/encoder.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "encoder/change_list.h"
#include "filter/file_header.h"
#include "encoder/row_planner.h"
#include "encoder/stream_writer.h"
#include "lines/interpolate.h"

#include <algorithm>

namespace zorb {

namespace {

inline constexpr uint32_t MAX_DIMENSION = 65535;
// The interpolation takes three pixels from each end of the row; narrower
// rows have none that every decoder makes alike.
inline constexpr uint32_t MIN_INTERPOLATED_WIDTH = 3;

// The image's rows as the decoder's lines hold them: 1-bits are colour 1,
// which is black or white by the polarity (invert: 0-bits are colour 1).
struct CodedRows {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t rowBytes = 0;
    const uint8_t *rows = nullptr;
    size_t stride = 0;
    bool invert = false;

    const uint8_t *image(uint32_t y) const { return rows + y * stride; }
    // Row y in the decoder's bits, in line (rowBytes bytes or more).
    const uint8_t *coded(uint32_t y, std::vector<uint8_t> &line) const {
        if (!invert)
            return image(y);
        const uint8_t *in = image(y);
        for (size_t i = 0; i < rowBytes; ++i)
            line[i] = static_cast<uint8_t>(~in[i]);
        return line.data();
    }
};

// Set bits of a word, in plain arithmetic (no popcount instruction is assumed).
inline uint64_t bitCount(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
}

// Black pixels of the image, for the choice of polarity: whole 8-byte
// words first, then the row's last bytes, the bits past width masked off.
uint64_t countBlack(const EncoderImage &image) {
    const size_t fullBytes = image.width / 8;
    const size_t fullWords = fullBytes / 8;
    const uint32_t tailBits = image.width % 8;
    const uint8_t tailMask = static_cast<uint8_t>(0xFF00 >> tailBits);
    uint64_t black = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t *row = image.rows + y * image.stride;
        for (size_t w = 0; w < fullWords; ++w) {
            uint64_t word;
            std::memcpy(&word, row + 8 * w, sizeof word);
            black += bitCount(word);
        }
        for (size_t i = 8 * fullWords; i < fullBytes; ++i)
            black += bitCount(row[i]);
        if (tailBits != 0)
            black += bitCount(row[fullBytes] & tailMask);
    }
    return black;
}

bool sameRow(const uint8_t *a, const uint8_t *b, uint32_t width) {
    const size_t full = width / 8;
    if (std::memcmp(a, b, full) != 0)
        return false;
    const uint32_t tail = width % 8;
    if (tail == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> tail);
    return ((a[full] ^ b[full]) & mask) == 0;
}

bool checkInput(const EncoderImage &image, const EncodeOptions &options, std::string &error) {
    if (image.width > MAX_DIMENSION || image.height > MAX_DIMENSION) {
        error = "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels, larger than the 65535 x 65535 a ZORB file can hold";
        return false;
    }
    if (image.width == 0 && image.height > 0) {
        // Rows of no bytes give a decoder no bits to read: what it makes of
        // the file's rows is its own choice, so no such file is written.
        error = "an image of width 0 cannot have rows (it has " + std::to_string(image.height) +
                "): a decoder reads no bits for rows of no bytes";
        return false;
    }
    if (image.width > 0 && image.height > 0) {
        if (image.rows == nullptr) {
            error = "the image has no pixel rows";
            return false;
        }
        if (image.stride < (static_cast<size_t>(image.width) + 7) / 8) {
            error = "the image's row stride is shorter than its width";
            return false;
        }
    }
    if (options.blackBit < -1 || options.blackBit > 1) {
        error = "the black bit must be 0, 1 or automatic";
        return false;
    }
    if (options.level2EscapeBits != 0 && options.level2EscapeBits != 3 && options.level2EscapeBits != 6) {
        error = "the level-2 escape width must be 3 or 6 bits, or automatic";
        return false;
    }
    if (options.interpolation != Interpolation::off && options.interpolation != Interpolation::lossless &&
        options.interpolation != Interpolation::lossy) {
        error = "the interpolation must be off, lossless or lossy";
        return false;
    }
    if (options.interpolation != Interpolation::off && options.pairModeOrDefault() <= 1) {
        error = "interpolated pairs need a pair mode with flag bits (not 0 or 1)";
        return false;
    }
    return true;
}

inline constexpr size_t ROWS_PER_BATCH = 32;

// Plans every coded row in the decoder's order, flag bits included, and
// hands the events on a batch of rows at a time; stops when deliver()
// returns false.
template <typename Deliver>
bool planImage(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits, Deliver &&deliver,
               std::string &error) {
    RowPlanSettings settings;
    settings.width = rows.width;
    settings.endOfRowRule = options.pairModeOrDefault() != 0;
    settings.maxRun = maxRunLength(level2EscapeBits);
    const bool flagsEnabled = options.pairModeOrDefault() > 1;

    // The coded rows in the decoder's order, each with the flag bit that
    // stands before it (at a pair start, when flags are enabled).
    struct CodedRow {
        uint32_t y;
        int32_t flagBefore; // -1: none
    };
    std::vector<CodedRow> coded;
    coded.reserve(rows.height);
    const size_t lineBytes = rows.rowBytes + 1;
    std::vector<uint8_t> lastCoded(lineBytes, 0xFF), interpolated(lineBytes, 0xFF);
    std::vector<uint8_t> firstLine(lineBytes, 0xFF), secondLine(lineBytes, 0xFF);
    const uint32_t height = rows.height;
    const bool interpolable = rows.width >= MIN_INTERPOLATED_WIDTH;
    for (uint32_t first = 0; first < height; first += 2) {
        const bool finalHalfPair = first + 1 == height;
        int32_t flag = -1;
        if (flagsEnabled && !finalHalfPair) {
            flag = 0;
            if (!interpolable) {
                // Narrow rows: both rows of every pair are coded.
            } else if (options.interpolation == Interpolation::lossy) {
                flag = 1;
            } else if (options.interpolation == Interpolation::lossless) {
                interpolateLine(lastCoded.data(), rows.coded(first + 1, secondLine), interpolated.data(),
                                rows.width, static_cast<uint32_t>(rows.rowBytes));
                flag = sameRow(interpolated.data(), rows.coded(first, firstLine), rows.width) ? 1 : 0;
            }
        }
        if (finalHalfPair) {
            coded.push_back({first, flag});
        } else if (flag == 1) {
            coded.push_back({first + 1, flag});
        } else {
            coded.push_back({first, flag});
            coded.push_back({first + 1, -1});
        }
        if (options.interpolation == Interpolation::lossless) {
            const uint8_t *bits = rows.coded(coded.back().y, firstLine);
            std::copy(bits, bits + rows.rowBytes, lastCoded.begin());
        }
    }

    std::vector<uint32_t> refChanges, curChanges, nextChanges;
    const std::vector<uint8_t> allOnes(lineBytes, 0xFF);
    findChanges(allOnes.data(), rows.width, false, refChanges);
    if (!coded.empty())
        findChanges(rows.image(coded[0].y), rows.width, rows.invert, curChanges);
    RowPlanner planner(settings);
    // About one mode per changing element; text pages have a few dozen per row.
    const size_t batchEvents = ROWS_PER_BATCH * std::min<size_t>(48, rows.width / 8 + 2);
    std::vector<StreamEvent> events;
    events.reserve(batchEvents);
    for (size_t i = 0; i < coded.size(); ++i) {
        if (i % ROWS_PER_BATCH == 0 && !events.empty()) {
            if (!deliver(std::move(events)))
                return false;
            if (options.onProgress)
                options.onProgress(coded[i].y, height);
            events.clear(); // moved from: empty, without its storage
            events.reserve(batchEvents);
        }
        const bool last = i + 1 == coded.size();
        if (!last)
            findChanges(rows.image(coded[i + 1].y), rows.width, rows.invert, nextChanges);
        if (coded[i].flagBefore >= 0)
            events.push_back(StreamEvent::pairFlagBit(static_cast<uint8_t>(coded[i].flagBefore)));
        if (!planner.planRow(refChanges, curChanges, last ? nullptr : &nextChanges, events, error)) {
            error = "row " + std::to_string(coded[i].y) + ": " + error;
            return false;
        }
        refChanges.swap(curChanges);
        curChanges.swap(nextChanges);
    }
    if (!events.empty() && !deliver(std::move(events)))
        return false;
    if (options.onProgress)
        options.onProgress(height, height);
    return true;
}

// Plans the rows and writes the stream into file: planning on a second
// thread while this one writes, or on this one when no thread can be had.
// planFailed tells a planning error (a run too long for the escape width)
// from one of the writer.
bool planAndWrite(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits,
                  std::vector<uint8_t> &file, std::string &error, bool &planFailed) {
    ModeStreamSink sink(file, level2EscapeBits, true);
    std::string writeError;
    bool written = true;
    auto write = [&](const std::vector<StreamEvent> &batch) {
        written = written && sink.add(batch.data(), batch.size(), writeError);
        return written;
    };

    // The planner waits while this many batches are queued, so that a
    // planner faster than the writer holds a few batches, not the image.
    static constexpr size_t MAX_QUEUED_BATCHES = 8;
    struct Channel {
        std::mutex lock;
        std::condition_variable ready, space;
        std::deque<std::vector<StreamEvent>> batches;
        bool done = false, planned = false;
        std::string error;
        std::exception_ptr failure; // thrown while planning, rethrown here
        std::atomic<bool> stop{false};
    } channel;
    std::thread planner;
    // However this function is left, the planner stops and is joined first.
    auto stopPlanner = [&channel] {
        {
            const std::lock_guard<std::mutex> hold(channel.lock);
            channel.stop = true;
        }
        channel.space.notify_all();
    };
    struct JoinOnExit {
        std::thread &thread;
        const decltype(stopPlanner) &stop;
        ~JoinOnExit() {
            if (thread.joinable()) {
                stop();
                thread.join();
            }
        }
    } joinOnExit{planner, stopPlanner};
    try {
        planner = std::thread([&] {
            std::string planError;
            bool planned = false;
            std::exception_ptr failure;
            try {
                planned = planImage(
                    rows, options, level2EscapeBits,
                    [&](std::vector<StreamEvent> &&batch) {
                        {
                            std::unique_lock<std::mutex> hold(channel.lock);
                            channel.space.wait(hold, [&] {
                                return channel.batches.size() < MAX_QUEUED_BATCHES || channel.stop;
                            });
                            if (channel.stop)
                                return false;
                            channel.batches.push_back(std::move(batch));
                        }
                        channel.ready.notify_one();
                        return true;
                    },
                    planError);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> hold(channel.lock);
                channel.done = true;
                channel.planned = planned || channel.stop;
                channel.error = planError;
                channel.failure = failure;
            }
            channel.ready.notify_one();
        });
    } catch (const std::system_error &) {
        std::string planError;
        if (!planImage(rows, options, level2EscapeBits, write, planError)) {
            planFailed = written;
            error = written ? planError : writeError;
            return false;
        }
        return sink.finish(error);
    }

    for (bool done = false; !done;) {
        std::vector<StreamEvent> batch;
        {
            std::unique_lock<std::mutex> hold(channel.lock);
            channel.ready.wait(hold, [&] { return !channel.batches.empty() || channel.done; });
            if (!channel.batches.empty()) {
                batch = std::move(channel.batches.front());
                channel.batches.pop_front();
            }
            done = channel.done && channel.batches.empty();
        }
        channel.space.notify_one();
        if (written && !batch.empty() && !write(batch))
            stopPlanner();
    }
    planner.join();
    if (channel.failure)
        std::rethrow_exception(channel.failure);
    if (!written) {
        error = writeError;
        return false;
    }
    if (!channel.planned) {
        planFailed = true;
        error = channel.error;
        return false;
    }
    return sink.finish(error);
}

} // namespace

bool encodeZorb(const EncoderImage &image, const EncodeOptions &options, std::vector<uint8_t> &out,
                std::string &error) {
    if (!checkInput(image, options, error))
        return false;

    int blackBit = options.blackBit;
    if (blackBit < 0) {
        // Rows start in colour 1 (the 1-bits): make it the page's background.
        const uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
        blackBit = countBlack(image) * 2 > pixels ? 1 : 0;
    }
    CodedRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
    rows.rows = image.rows;
    rows.stride = image.stride;
    rows.invert = blackBit == 0;

    // The header's escape width is not known until the rows are planned:
    // the stream goes after a placeholder header, written at the end.
    int32_t level2EscapeBits = options.level2EscapeBits == 6 ? 6 : 3;
    std::vector<uint8_t> file(static_cast<size_t>(HEADER_SIZE), 0);
    bool planFailed = false;
    if (!planAndWrite(rows, options, level2EscapeBits, file, error, planFailed)) {
        if (!planFailed || options.level2EscapeBits != 0)
            return false;
        // Longer runs need the wider level-2 escapes.
        file.assign(static_cast<size_t>(HEADER_SIZE), 0);
        error.clear();
        level2EscapeBits = 6;
        if (!planAndWrite(rows, options, level2EscapeBits, file, error, planFailed))
            return false;
    }

    uint8_t flagsByte = blackBit == 1 ? 0x01 : 0x00;
    if (level2EscapeBits == 6)
        flagsByte |= 0x40;
    const std::vector<uint8_t> header = makeFileHeader(static_cast<uint16_t>(image.width),
                                                       static_cast<uint16_t>(image.height), flagsByte,
                                                       options.pairModeOrDefault());
    std::copy(header.begin(), header.end(), file.begin());
    out = std::move(file);
    return true;
}

} // namespace zorb
