// zorb._zorb, the native half of the zorb Python package.
//
// Decoding is done the way any host does it: the filter module is loaded at
// run time, fltInfo is asked about a file opened with the kernel's hostOpen,
// a BitmapDesc is set up from the ImageInfo, and fltLoad hands the rows to a
// callback of ours. Encoding goes through the C++ encoder. Turning result
// codes into Python exceptions is left to the pure-Python half.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "encoder/encoder.h"
#include "filter_module.h"
#include "header_fields.h"
#include "module_decode.h"
#include "zorbflt.h"
#include "zorbkern.h"

namespace py = pybind11;

namespace {

// The module always sits beside the kernel it imports, in the build tree and
// installed; so the kernel this extension was linked against (found through
// its run path) says where the module is.
std::string modulePathBesideKernel() {
    Dl_info where{};
    if (dladdr(reinterpret_cast<void *>(&hostOpen), &where) == 0 || where.dli_fname == nullptr)
        return "libzorbflt.so";
    return (std::filesystem::path(where.dli_fname).parent_path() / "libzorbflt.so").lexically_normal().string();
}

std::unique_ptr<zorb::tool::FilterModule> &loadedModule() {
    static std::unique_ptr<zorb::tool::FilterModule> module;
    return module;
}

const zorb::tool::FilterModule &filterModule() { return *loadedModule(); }

enum ProbeStatus { PROBE_RECOGNISED = 0, PROBE_NOT_ZORB = 1, PROBE_OPEN_FAILED = 2 };

struct Probe {
    int status = PROBE_NOT_ZORB;
    int openErrno = 0;
    ImageInfo info{};
};

// Asks fltInfo about the file through a handle of our own, as a host does
// before it sets up a bitmap.
Probe probeFile(const std::string &path) {
    Probe probe;
    errno = 0;
    const int32_t handle = hostOpen(path.c_str(), HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
    if (handle < 0) {
        probe.status = PROBE_OPEN_FAILED;
        probe.openErrno = errno;
        return probe;
    }
    InfoQuery query{};
    query.fileHandle = handle;
    query.imageInfo = &probe.info;
    probe.status = filterModule().info(query) == 1 ? PROBE_RECOGNISED : PROBE_NOT_ZORB;
    hostClose(handle);
    return probe;
}

py::dict infoFields(const ImageInfo &info) {
    py::dict fields;
    fields["format_code"] = info.formatCode;
    fields["format_name"] = std::string(info.formatName, strnlen(info.formatName, sizeof info.formatName));
    fields["width"] = info.width;
    fields["height"] = info.height;
    fields["bits_per_pixel"] = info.bitsPerPixel;
    fields["image_size"] = info.imageSize;
    fields["layout_code"] = info.layoutCode;
    return fields;
}

// fltInfo's fields and, as zorb info shows them, what the header says about
// how the file was written and the file's size (None for a file that is
// not a regular one); and why the header could not be read again, or "".
py::tuple info(const std::string &path) {
    Probe probe;
    zorb::tool::HeaderFields header;
    std::string headerError;
    bool regular = false;
    {
        py::gil_scoped_release unlocked;
        probe = probeFile(path);
        // Only a regular file is read again: a pipe gives its header once,
        // to fltInfo, and opening it again would wait for another writer.
        struct stat status {};
        regular = ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        if (probe.status == PROBE_RECOGNISED && regular) {
            if (zorb::tool::Status status = zorb::tool::readHeaderFields(path, header); !status)
                headerError = status.reason();
        }
    }
    if (probe.status != PROBE_RECOGNISED)
        return py::make_tuple(probe.status, probe.openErrno, py::none(), "");
    py::dict fields = infoFields(probe.info);
    if (!regular) {
        for (const char *name : {"file_size", "pair_mode", "pair_flags", "black_bit", "escape_bits", "layout_bits",
                                 "flags_byte"})
            fields[name] = py::none();
        return py::make_tuple(probe.status, probe.openErrno, fields, "");
    }
    fields["file_size"] = header.fileSize;
    fields["pair_mode"] = header.pairMode;
    fields["pair_flags"] = header.pairFlags();
    fields["black_bit"] = header.blackBit();
    fields["escape_bits"] = header.escapeBits();
    fields["layout_bits"] = header.layoutBits();
    fields["flags_byte"] = header.flagsByte;
    return py::make_tuple(probe.status, probe.openErrno, fields, headerError);
}

// Where the rows of one fltLoad call go: packed rows of ceil(width / 8)
// bytes with 1 = black, whichever bit value the file uses for black.
struct RowSink {
    uint8_t *pixels;
    size_t rowBytes; // of width pixels
    uint32_t width;
    int32_t height;
    int32_t rowsDelivered = 0;
    int polarity = -1; // 1 when 0-bits are black, known from the first row's palette
};

// The callback's user value is 32 bits, too narrow for a pointer; rows are
// delivered synchronously on the thread that called fltLoad, so that
// thread's current sink is the one.
thread_local RowSink *currentSink = nullptr;

int32_t storeRow(ImageInfo *, BitmapDesc *bitmap, uint8_t *row, uint32_t, int32_t rowIndex, int32_t, uint32_t) {
    RowSink *sink = currentSink;
    if (sink == nullptr || rowIndex < 0 || rowIndex >= sink->height)
        return 0;
    if (sink->polarity < 0)
        sink->polarity = zorb::tool::zeroBitsAreBlack(*bitmap) ? 1 : 0;
    zorb::tool::toBlackIsOne(row, bitmap->bytesPerLine, sink->polarity == 1, sink->width,
                             sink->pixels + static_cast<size_t>(rowIndex) * sink->rowBytes);
    sink->rowsDelivered = std::max(sink->rowsDelivered, rowIndex + 1);
    return 1;
}

// Probes and decodes one file. Returns (probe status, errno of a failed
// open, info fields or None, fltLoad result or None, rows delivered,
// packed rows (height x ceil(width / 8), 1 = black) or None).
py::tuple load(const std::string &path) {
    Probe probe;
    {
        py::gil_scoped_release unlocked;
        probe = probeFile(path);
    }
    if (probe.status != PROBE_RECOGNISED)
        return py::make_tuple(probe.status, probe.openErrno, py::none(), py::none(), 0, py::none());

    const ImageInfo &info = probe.info;
    BitmapDesc bitmap{};
    bitmap.width = static_cast<uint32_t>(info.width);
    bitmap.height = info.height;
    bitmap.bytesPerLine = zorb::tool::paddedRowBytes(bitmap.width);
    const size_t rowBytes = (static_cast<size_t>(bitmap.width) + 7) / 8;
    const size_t rows = bitmap.height > 0 ? static_cast<size_t>(bitmap.height) : 0;
    py::array_t<uint8_t> pixels({rows, rowBytes});
    std::memset(pixels.mutable_data(), 0, rows * rowBytes);

    RowSink sink{pixels.mutable_data(), rowBytes, bitmap.width, bitmap.height};
    int32_t result = 0;
    int openErrno = 0;
    {
        py::gil_scoped_release unlocked;
        ImageInfo loadInfo = info;
        LoadRequest request{};
        request.fileName = path.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = storeRow;
        request.imageInfo = &loadInfo;
        currentSink = &sink;
        errno = 0;
        result = filterModule().load(request);
        openErrno = result == RESULT_OPEN_FAILED ? errno : 0;
        currentSink = nullptr;
    }
    return py::make_tuple(probe.status, openErrno, infoFields(info), result, sink.rowsDelivered, pixels);
}

// Encodes packed rows (height x rowBytes, pixel 0 in the top bit, 1 = black).
// No pair mode means the encoder's default. Returns (True, file bytes) or
// (False, the encoder's reason).
py::tuple encode(py::array_t<uint8_t, py::array::c_style> packed, uint32_t width, std::optional<uint16_t> pairMode, int blackBit,
                 int escapeBits, int interpolation) {
    if (packed.ndim() != 2)
        throw py::value_error("packed rows must be a two-dimensional array");
    const auto height = static_cast<uint32_t>(packed.shape(0));
    const auto rowBytes = static_cast<size_t>(packed.shape(1));
    if (rowBytes != (static_cast<size_t>(width) + 7) / 8 || static_cast<size_t>(height) != static_cast<size_t>(packed.shape(0)))
        throw py::value_error("packed rows do not match the width");
    zorb::EncodeOptions options;
    options.pairMode = pairMode;
    options.blackBit = blackBit;
    options.level2EscapeBits = escapeBits;
    options.interpolation = static_cast<zorb::Interpolation>(interpolation);
    const zorb::EncoderImage image{width, height, packed.data(), rowBytes};
    std::vector<uint8_t> file;
    std::string error;
    bool ok = false;
    {
        py::gil_scoped_release unlocked;
        ok = zorb::encodeZorb(image, options, file, error);
    }
    if (!ok)
        return py::make_tuple(false, error);
    return py::make_tuple(true, py::bytes(reinterpret_cast<const char *>(file.data()), file.size()));
}

} // namespace

PYBIND11_MODULE(_zorb, m) {
    m.doc() = "The native half of the zorb package: the filter module as a host loads it, and the encoder.";
    auto &module = loadedModule();
    module = std::make_unique<zorb::tool::FilterModule>(modulePathBesideKernel());
    if (!module->ok())
        throw py::import_error(module->error());
    m.attr("module_path") = module->path();
    m.attr("version") = ZORB_VERSION;
    m.attr("PROBE_RECOGNISED") = static_cast<int>(PROBE_RECOGNISED);
    m.attr("PROBE_NOT_ZORB") = static_cast<int>(PROBE_NOT_ZORB);
    m.attr("PROBE_OPEN_FAILED") = static_cast<int>(PROBE_OPEN_FAILED);
    m.attr("RESULT_OK") = static_cast<int>(RESULT_OK);
    m.attr("RESULT_INVALID_DATA") = static_cast<int>(RESULT_INVALID_DATA);
    m.attr("RESULT_NO_MEMORY") = static_cast<int>(RESULT_NO_MEMORY);
    m.attr("RESULT_READ_FAILED") = static_cast<int>(RESULT_READ_FAILED);
    m.attr("RESULT_OPEN_FAILED") = static_cast<int>(RESULT_OPEN_FAILED);
    m.def("info", &info, py::arg("path"));
    m.def("load", &load, py::arg("path"));
    m.def("encode", &encode, py::arg("packed"), py::arg("width"), py::arg("pair_mode"), py::arg("black_bit"),
          py::arg("escape_bits"), py::arg("interpolation"));
}
