// zorb decode FILE... -o OUT, and zorb decode --trace FILE.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "batch.h"
#include "decode_job.h"
#include "document_job.h"
#include "commands.h"
#include "file_io.h"
#include "filter_module.h"
#include "image_io.h"
#include "image_writer.h"
#include "module_decode.h"
#include "output_file.h"
#include "option_parser.h"
#include "progress.h"

namespace zorb::tool {

namespace {

// Prints one row of the trace as the module hands it over.
void printTraceRow(const RowView &row, std::string &line) {
    // Each byte gives two digits, high half first, so 0xA5 prints as a5. The caller owns line,
    // which lets its storage be reused from row to row.
    static const char digits[] = "0123456789abcdef";
    line = "row " + std::to_string(row.index) + " flags " + std::to_string(row.flags) + " ";
    // The whole stored row is printed, padding included: 10 pixels in a row of 4 bytes give 8
    // digits.
    for (uint32_t i = 0; i < row.bitmap->bytesPerLine; ++i) {
        line += digits[row.bytes[i] >> 4];
        line += digits[row.bytes[i] & 15];
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// What the command line asks for. parseDecodeArguments fills all but stdinPath, which runDecode
// sets later, once stdin has been copied.
struct DecodeSettings {
    std::string modulePath;
    std::string output;
    std::vector<std::string> inputs;
    // Empty unless --format is given, so that the kind of output or its extension can decide.
    std::optional<ImageFormat> format;
    std::optional<unsigned> jobs;
    bool trace = false;
    DecodeOptions decoding; // the BitmapDesc overrides, the pixel limit, the resolution
    std::string stdinPath; // where the module opens stdin's copy, for the input "-"
    std::vector<std::string> listed; // from --list, after the inputs on the command line

    // Messages keep the name the user typed, while the module gets a path it can open. The result
    // refers to this object or to input, so both must outlive its use.
    const std::string &pathOf(const std::string &input) const { return input == "-" ? stdinPath : input; }
};

// Fills settings from the arguments; returns nothing to go on, else the exit code.
std::optional<int> parseDecodeArguments(const Arguments &args, DecodeSettings &settings) {
    OptionParser parser(
        "decode",
        "usage: zorb decode [OPTIONS] FILE -o OUT.png|OUT.pbm|OUT.tif|OUT.pdf\n"
        "       zorb decode [OPTIONS] FILE... -o DOC.tif|DOC.pdf\n"
        "       zorb decode [OPTIONS] FILE... -o DIR\n"
        "       zorb decode --trace [--width N] [--height N] [--bytes-per-line N] FILE\n"
        "Decodes ZORB files through the filter module and writes them as images.\n"
        "A FILE of '-' is read from stdin.\n",
        "Exit codes: 0 success, 1 invalid or unreadable input (any file), 2 usage error.\n", 23);
    auto format = [&](const std::string &name) -> Status {
        settings.format = formatNamed(name);
        if (!settings.format)
            return Failure{"takes png, pbm, tiff or pdf, not '" + name + "'"};
        return {};
    };
    // The handlers write straight into settings while parse runs, so an option that is not given
    // leaves the default in DecodeSettings. Height alone goes through signedOption, which lets a
    // negative value reach the override.
    parser
        .value('o', "output", "PATH",
               "the image to write, or a directory for several inputs\n"
               "(each written as DIR/NAME.EXT); '-' writes to stdout;\n"
               "an output is written only when its decode succeeds",
               textOption(settings.output))
        .value('f', "format", "FORMAT",
               "png, pbm, tiff (1-bit, CCITT G4) or pdf; default: from\n"
               "the output's extension, png for a directory, pbm for\n"
               "stdout. Several inputs and one .tif or .pdf output\n"
               "make one document, a page per input in the order given",
               format)
        .value(0, "list", "FILE", "read more inputs from FILE, one a line, after the others",
               [&](const std::string &path) -> Status {
                   // The names go into listed, not inputs, so that they can be placed after the
                   // command line's files wherever --list stands among the arguments.
                   if (Status status = readInputList(path, settings.listed); !status)
                       return Failure{"cannot read '" + path + "': " + status.reason()};
                   return {};
               })
        .value(0, "dpi", "X[xY]",
               "the resolution written into TIFF and PNG outputs and\n"
               "used for PDF page sizes (PDF default: 200 dpi)",
               [&](const std::string &text) -> Status {
                   settings.decoding.resolution = parseResolution(text);
                   if (!settings.decoding.resolution)
                       return Failure{"takes X or XxY, positive pixels per inch, not '" + text + "'"};
                   return {};
               })
        .value('j', "jobs", "N", "decode N files at once (default: one per core)",
               numberOption(1, UINT_MAX, [&](uint64_t jobs) { settings.jobs = static_cast<unsigned>(jobs); }))
        .value(0, "max-pixels", "N",
               "refuse images of more than N pixels (default 1073741824,\n"
               "which an A0 page at 600 dpi passes; 4294967296 lets\n"
               "every ZORB size through)",
               numberOption(0, UINT64_MAX, [&](uint64_t limit) { settings.decoding.maxPixels = limit; }))
        .flag(0, "trace",
              "print every row the module delivers, as\n"
              "'row INDEX flags FLAGS HEX', then 'result CODE'",
              [&] { settings.trace = true; })
        .value(0, "width", "N", "BitmapDesc width (default: the file's width)",
               numberOption(0, UINT32_MAX,
                            [&](uint64_t width) { settings.decoding.overrides.width = static_cast<uint32_t>(width); }))
        .value(0, "height", "N", "BitmapDesc height (default: the file's height)",
               signedOption([&](int32_t height) { settings.decoding.overrides.height = height; }))
        .value(0, "bytes-per-line", "N", "BitmapDesc bytesPerLine (default: rows padded to 4 bytes)",
               numberOption(
                   0, UINT32_MAX,
                   [&](uint64_t bytes) { settings.decoding.overrides.bytesPerLine = static_cast<uint32_t>(bytes); }))
        .value(0, "module", "PATH", "use this filter module instead of the one beside zorb",
               textOption(settings.modulePath));
    // All handlers have run when parse returns without an exit code, so listed is complete and can
    // be appended below.
    if (std::optional<int> exitCode = parser.parse(args, settings.inputs))
        return exitCode;
    settings.inputs.insert(settings.inputs.end(), settings.listed.begin(), settings.listed.end());
    // Checked after the list is appended, so --list alone is enough to name the inputs.
    if (settings.inputs.empty())
        return parser.missing("FILE");
    // A trace has the printed rows as its result, so it may go without -o.
    if (!settings.trace && settings.output.empty())
        return parser.missing("-o PATH");
    return std::nullopt;
}

// The rows go to stdout as they come; with -o the image is written too,
// all or nothing. Nothing is kept per row.
int runTrace(const FilterModule &module, const DecodeSettings &settings) {
    // runDecode has turned away a trace of several files, so the first input is the only one.
    const std::string &input = settings.inputs.front();
    const std::string &source = settings.pathOf(input);
    const bool toImage = !settings.output.empty();
    ModuleDecode decode;
    DecodeOptions options = settings.decoding;
    if (!toImage)
        options.maxPixels = UINT64_MAX; // only rows printed: nothing held
    // The input is prepared before the output is opened, so a file refused here fails without
    // reaching the output path.
    if (Status status = prepareImageDecode(module, input, source, options, decode); !status) {
        std::cerr << status.failure().file << ": " << status.reason() << "\n";
        return EXIT_BAD_INPUT;
    }
    OutputFile out;
    std::unique_ptr<RowSink> writer;
    if (toImage) {
        if (Status status = out.open(settings.output); !status) {
            std::cerr << settings.output << ": " << status.reason() << "\n";
            return EXIT_BAD_INPUT;
        }
        // --format comes first, then the extension of the output, then pbm. Unlike
        // planDecodeOutputs, a trace therefore accepts an output whose extension names no format.
        writer = makeImageWriter(settings.format.value_or(formatOfPath(settings.output).value_or(ImageFormat::pbm)), out,
                                 {settings.decoding.resolution, 1});
    }
    std::string line;
    // Without -o the writer is null and the rows go to the printing callback alone. The callback
    // refers to line, which must live until the decode returns.
    Status status = decodeIntoSink(
        module, input, source, decode, writer.get(), [&line](const RowView &row) { printTraceRow(row, line); },
        nullptr);
    // Printed whether or not the decode succeeded, since the module's code is part of the trace.
    // The flush puts it out ahead of a message on stderr.
    std::printf("result %d\n", decode.result);
    std::fflush(stdout);
    // finish completes the image and must come before commit. Each step runs only if all before it
    // succeeded, so a failed decode never reaches commit.
    if (status && writer)
        status = writer->finish().about(settings.output);
    if (status && writer)
        status = out.commit().about(settings.output);
    if (!status) {
        // A failure of the output is reported under the output's name, any other under the file
        // that the failure itself names.
        std::cerr << (out.failed() ? settings.output : status.failure().file) << ": " << status.reason() << "\n";
        return EXIT_BAD_INPUT;
    }
    return EXIT_OK;
}

// --trace outside the batch: allocation failure ends this one file too.
int runTraceContained(const FilterModule &module, const DecodeSettings &settings) {
    // bad_alloc is memory that could not be had, length_error a container asked to grow past its
    // maximum size. Both fall out of the try to the one message below; a normal result has already
    // returned.
    try {
        return runTrace(module, settings);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    // Rows already printed may still sit in stdio's buffer; they go out before the message.
    std::fflush(stdout);
    std::cerr << settings.inputs.front() << ": out of memory\n";
    return EXIT_BAD_INPUT;
}

// Where the images go and in which format.
struct DecodePlan {
    ImageFormat format = ImageFormat::pbm;
    std::vector<ConversionJob> jobs;
    // Not set together with document: a directory takes a file per input, a document takes all
    // inputs in one.
    bool toDirectory = false;
    bool document = false; // every input a page of the one output
};

// The plan for the command line; a failure is the usage problem.
Status planDecodeOutputs(const DecodeSettings &settings, DecodePlan &plan) {
    const bool several = settings.inputs.size() > 1;
    if (settings.output == "-") {
        plan.format = settings.format.value_or(ImageFormat::pbm);
        // Stdout is one stream, so several inputs need a format that holds pages: two files with
        // --format pdf make a document, with --format png they are refused, and so they are with
        // no format, which means pbm.
        if (several && !holdsPages(plan.format))
            return Failure{"only one file can be written to stdout (or several as one document: --format tiff or pdf)"};
        plan.document = several;
        for (const std::string &input : settings.inputs)
            plan.jobs.push_back({input, "-"});
        return {};
    }
    // Several inputs go into one file only in a format that holds pages.
    const std::optional<ImageFormat> named = settings.format ? settings.format : formatOfPath(settings.output);
    // When neither --format nor the extension names a format, this is false but not yet a failure,
    // since the output may turn out to be a directory.
    const bool formatHoldsPages = named && holdsPages(*named);
    OutputShape shape = OutputShape::oneFile;
    if (Status status = outputShape(settings.inputs.size(), settings.output, formatHoldsPages, shape); !status)
        return status;
    plan.toDirectory = shape == OutputShape::directory;
    if (plan.toDirectory) {
        // Inside a directory the files take --format or png; an extension on the directory's own
        // name does not choose their format.
        plan.format = settings.format.value_or(ImageFormat::png);
    } else if (named) {
        plan.format = *named;
    } else {
        // Reached for a single output file alone, where there is no default to fall back on.
        return Failure{"cannot tell the image format from '" + settings.output +
                       "'; name it .png, .pbm, .tif or .pdf, or give --format"};
    }
    // One input written to a .tif is a plain image; two inputs to the same path are a document of
    // two pages.
    plan.document = !plan.toDirectory && several;
    return planOutputs(settings.inputs, settings.output, extensionOf(plan.format), plan.jobs, formatHoldsPages);
}

// Every input a page of one document, in the order given.
int runDocument(const FilterModule &module, const DecodeSettings &settings, const DecodePlan &plan) {
    std::vector<DocumentPage> pages;
    // Each page carries both the name as given and the path to open, which differ for '-'.
    for (const std::string &input : settings.inputs)
        pages.push_back({input, settings.pathOf(input)});
    // The whole document is a single job under the first input's name, so --jobs has no effect
    // here and a failure counts once.
    const ConversionJob document{settings.inputs.front(), settings.output};
    const size_t failed = runConversions({document}, 1, ProgressBar::stderrIsTerminal(),
                                         [&](const ConversionJob &, ProgressBar *rows) {
                                             return decodeToDocument(module, pages, settings.output, plan.format,
                                                                     settings.decoding, rows);
                                         });
    return failed == 0 ? EXIT_OK : EXIT_BAD_INPUT;
}

} // namespace

// Runs the command in stages: usage problems are found first and give EXIT_USAGE, before the
// module is loaded, stdin is read or a directory is made. From then on a failure gives
// EXIT_BAD_INPUT. The stages then part into a trace, one document, or a job per input.
int runDecode(const Arguments &args) {
    DecodeSettings settings;
    if (std::optional<int> exitCode = parseDecodeArguments(args, settings))
        return *exitCode;
    if (settings.trace && settings.inputs.size() > 1) {
        reportError("decode: --trace takes one file");
        return EXIT_USAGE;
    }
    const bool toStdout = settings.output == "-";
    // Trace lines and image bytes would mix in the same stream.
    if (toStdout && settings.trace) {
        reportError("decode: --trace prints to stdout; write the image to a file");
        return EXIT_USAGE;
    }
    const bool fromStdin = std::find(settings.inputs.begin(), settings.inputs.end(), "-") != settings.inputs.end();
    // Stdin can be read through once, and stdinPath holds the one copy. Names from --list are
    // among the inputs by now, so a '-' in the list counts too.
    if (fromStdin && settings.inputs.size() > 1) {
        reportError("decode: '-' (stdin) must be the only input");
        return EXIT_USAGE;
    }
    DecodePlan plan;
    // A trace has one image at most and picks its format in runTrace, so plan keeps its defaults
    // and just the pair of input and output is checked.
    if (Status status = settings.trace
                            ? outputThatIsAnInput(settings.inputs, {{settings.inputs.front(), settings.output}})
                            : planDecodeOutputs(settings, plan);
        !status) {
        reportError("decode: " + status.reason());
        return EXIT_USAGE;
    }

    FilterModule module(settings.modulePath);
    if (!module.ok()) {
        reportError("decode: " + module.error());
        return EXIT_BAD_INPUT;
    }
    if (fromStdin) {
        // Stdin is copied to a named file because the module opens a path. This must come before
        // any call of pathOf for '-', which hands out stdinPath.
        if (Status status = stdinAsNamedFile(settings.stdinPath); !status) {
            std::cerr << "-: " << status.reason() << "\n";
            return EXIT_BAD_INPUT;
        }
    }
    // Tested before the plan is looked at, since a trace leaves the plan unfilled.
    if (settings.trace)
        return runTraceContained(module, settings);
    if (plan.document)
        return runDocument(module, settings, plan);
    if (plan.toDirectory) {
        // Made once, before the jobs that write into it start.
        if (Status status = makeOutputDirectory(settings.output); !status) {
            std::cerr << settings.output << ": " << status.reason() << "\n";
            return EXIT_BAD_INPUT;
        }
    }

    // Several jobs may run this at once, so it reads settings and plan and changes neither; module
    // is shared by them all. The captures are references, valid because runConversions is called
    // in this same scope.
    auto decodeOne = [&](const ConversionJob &job, ProgressBar *rows) {
        return decodeToImageFile(module, job.input, settings.pathOf(job.input), job.output, plan.format,
                                 settings.decoding, rows);
    };
    const size_t failed = runConversions(plan.jobs, settings.jobs.value_or(defaultJobCount()),
                                         ProgressBar::stderrIsTerminal(), decodeOne);
    // A single failed file is enough for EXIT_BAD_INPUT, even when the other inputs were
    // converted.
    return failed == 0 ? EXIT_OK : EXIT_BAD_INPUT;
}

} // namespace zorb::tool
