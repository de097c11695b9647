// zorb info FILE...: what fltInfo fills for each file, and what the header
// says about how the file was written; as name: value lines or as JSON.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>

#include "commands.h"
#include "file_io.h"
#include "filter_module.h"
#include "header_fields.h"
#include "json_text.h"
#include "module_decode.h"
#include "option_parser.h"

namespace zorb::tool {

namespace {

// Everything reported about one file; error is set when it failed.
struct FileReport {
    // The name as given on the command line, "-" for standard input, which can differ from the
    // path actually opened.
    std::string name;
    std::optional<std::string> error;
    ImageInfo info{};
    // Filled only after the module has recognised the file; otherwise it keeps its defaults and
    // should not be printed.
    HeaderFields header;
};

// Asks the module first and reads the header fields second, from the same path. name is used for
// reporting only and path for opening, so a copy of standard input is still reported as "-".
FileReport examine(const FilterModule &module, const std::string &name, const std::string &path) {
    FileReport report;
    report.name = name;
    std::string openError;
    const ProbeStatus status = probeFile(module, path, report.info, openError);
    // Only a failure to open has a text of its own; other unrecognised results share one message.
    if (status != ProbeStatus::recognised) {
        report.error = status == ProbeStatus::openFailed ? openError : "not a ZORB file";
        return report;
    }
    // If this fails, info is already filled but error is set as well, so callers have to test
    // error before using the values.
    if (Status status = readHeaderFields(path, report.header); !status)
        report.error = status.reason();
    return report;
}

// formatName is a fixed-size array, and strnlen stops at its end even if the name fills it without
// a terminating zero.
std::string formatName(const ImageInfo &info) {
    return std::string(info.formatName, strnlen(info.formatName, sizeof info.formatName));
}

// Expects a report without an error; runInfo checks that before calling.
void printText(const FileReport &report, std::ostream &out) {
    const ImageInfo &info = report.info;
    const HeaderFields &header = report.header;
    // Two hex digits after "0x" and the terminating zero take five characters, so eight are
    // enough; a flags byte of 5 prints as 0x05.
    char flags[8];
    std::snprintf(flags, sizeof flags, "0x%02x", header.flagsByte);
    out << "file: " << report.name << "\n"
        << "format: " << formatName(info) << "\n"
        << "width: " << info.width << "\n"
        << "height: " << info.height << "\n"
        << "bits per pixel: " << info.bitsPerPixel << "\n"
        << "image size: " << info.imageSize << "\n"
        << "layout code: " << info.layoutCode << "\n"
        << "file size: " << header.fileSize << "\n"
        << "pair mode: " << header.pairMode << "\n"
        << "pair flags: " << (header.pairFlags() ? "yes" : "no") << "\n"
        << "black bit: " << header.blackBit() << "\n"
        << "escape bits: " << header.escapeBits() << "\n"
        << "layout bits: " << header.layoutBits() << "\n"
        << "flags byte: " << flags << "\n";
}

std::string jsonObject(const FileReport &report) {
    std::ostringstream out;
    out << "{\"file\": " << jsonQuoted(report.name);
    // A failed file gets an object with just "file" and "error", so a reader of the JSON can tell
    // the cases apart by the presence of "error".
    if (report.error) {
        out << ", \"error\": " << jsonQuoted(*report.error) << "}";
        return out.str();
    }
    const ImageInfo &info = report.info;
    const HeaderFields &header = report.header;
    // The flags byte is widened to unsigned so that the stream prints a number and not a
    // character. JSON has no hex numbers, so a byte printed as 0x0a in the text form appears here
    // as 10.
    out << ", \"format\": " << jsonQuoted(formatName(info)) << ", \"width\": " << info.width
        << ", \"height\": " << info.height << ", \"bits_per_pixel\": " << info.bitsPerPixel
        << ", \"image_size\": " << info.imageSize << ", \"layout_code\": " << info.layoutCode
        << ", \"file_size\": " << header.fileSize << ", \"pair_mode\": " << header.pairMode
        << ", \"pair_flags\": " << (header.pairFlags() ? "true" : "false")
        << ", \"black_bit\": " << header.blackBit() << ", \"escape_bits\": " << header.escapeBits()
        << ", \"layout_bits\": " << header.layoutBits() << ", \"flags_byte\": " << unsigned{header.flagsByte}
        << "}";
    return out.str();
}

} // namespace

// Reports on the files in the order given and carries on after a failed one, remembering the
// failure in the exit code.
int runInfo(const Arguments &args) {
    std::string modulePath;
    std::vector<std::string> files;
    bool json = false;
    OptionParser parser("info",
                        "usage: zorb info [--json] [--module PATH] FILE...\n"
                        "Prints what the filter module's fltInfo reports for each file (format,\n"
                        "width, height, bits per pixel, image size, layout code), then the file\n"
                        "size and what the header says about how it was written (pair mode, black\n"
                        "bit, escape bits, layout bits). A FILE of '-' is read from stdin.\n",
                        "Exit codes: 0 success, 1 some file unreadable or not a ZORB file, 2 usage error.\n", 17);
    parser.flag(0, "json", "one JSON array, an object per file (see zorb(1))", [&] { json = true; })
        .value(0, "module", "PATH", "use this filter module instead of the one beside zorb", textOption(modulePath));
    if (std::optional<int> exitCode = parser.parse(args, files))
        return *exitCode;
    if (files.empty())
        return parser.missing("FILE");
    // The module is loaded once for all files, and before the opening bracket is printed, so a
    // module that cannot be loaded leaves no half-written JSON on stdout.
    FilterModule module(modulePath);
    if (!module.ok()) {
        reportError("info: " + module.error());
        return EXIT_BAD_INPUT;
    }
    // Standard input is read once, whole, into a file the module can open.
    std::optional<std::string> stdinPath;
    // Keeps the reason why standard input could not be stored, for the report of that "-" entry.
    std::string stdinError;
    int exitCode = EXIT_OK;
    bool printedBlock = false;
    if (json)
        std::cout << "[";
    for (size_t n = 0; n < files.size(); ++n) {
        const std::string &file = files[n];
        FileReport report;
        // The first "-" stores standard input and later ones reuse the stored path, since the
        // stream itself cannot be read a second time.
        if (file == "-" && !stdinPath) {
            std::string path;
            if (Status status = stdinAsNamedFile(path); status)
                stdinPath = path;
            else
                stdinError = status.reason();
        }
        if (file == "-" && !stdinPath) {
            report.name = file;
            report.error = stdinError;
        } else {
            report = examine(module, file, file == "-" ? *stdinPath : file);
        }
        // Stdout is flushed first so that, on a shared terminal, the message comes after the
        // reports of the earlier files.
        if (report.error) {
            std::cout.flush();
            std::cerr << file << ": " << *report.error << "\n";
            exitCode = EXIT_BAD_INPUT;
        }
        // Failed files appear in the JSON too, as well as on stderr, so the array has one object
        // for each argument. The comma goes before each object but the first, which leaves none
        // after the last.
        if (json) {
            std::cout << (n == 0 ? "\n  " : ",\n  ") << jsonObject(report);
        } else if (!report.error) {
            // The blank line depends on what was printed, not on n: if the first file fails, the
            // second one's block starts without an empty line above it.
            if (printedBlock)
                std::cout << "\n";
            printedBlock = true;
            printText(report, std::cout);
        }
    }
    if (json)
        std::cout << "\n]\n";
    // Output may sit in the buffer until now, so a full disk or closed pipe may show only after
    // this flush. The write error then replaces whatever exit code the files had earned.
    std::cout.flush();
    if (!std::cout) {
        reportError(std::string("info: cannot write to stdout: ") + std::strerror(errno));
        return EXIT_BAD_INPUT;
    }
    return exitCode;
}

} // namespace zorb::tool
