#!/usr/bin/env python3
"""Converts a folder of ZORB files to PNG or TIFF on a Dask cluster.

    dask_convert.py SOURCE_DIR OUTPUT_DIR [--format png|tiff]
                    [--scheduler ADDRESS | --workers N] [--window N]

Every SOURCE_DIR/NAME.zorb becomes OUTPUT_DIR/NAME.png (or .tif, CCITT G4),
one Dask task per file. A file that does not decode is reported on stderr
and the others go on; the exit code is then 1. Outputs that exist already
are not made again, so a run that was stopped is finished by running it
once more. Each output is written under a temporary name and renamed when
complete: a killed run leaves no half-written output (and the next run
removes the temporaries it left).

Without --scheduler the script starts a LocalCluster of --workers worker
processes on this machine. With --scheduler tcp://HOST:8786 it uses a
running cluster (`dask scheduler` on one machine, `dask worker
tcp://HOST:8786` on each of the others); then every worker must have the
zorb package installed and see SOURCE_DIR and OUTPUT_DIR at the same paths
(a shared file system).
"""

import argparse
import os
import sys

TEMPORARY_SUFFIX = ".dask-convert.tmp"
EXTENSIONS = {"png": ".png", "tiff": ".tif"}


def convert(source, target, output_format):
    """One task, run on a worker: decodes source and writes target.
    Returns (source, None) when done, or (source, reason) when not."""
    import tempfile

    import numpy as np
    from PIL import Image

    import zorb

    try:
        black = zorb.decode(source)
    except zorb.ZorbError as error:
        return source, str(error)
    height, width = black.shape
    # Raw mode "1;I": rows packed with 1 = black, as zorb gives them.
    image = Image.frombytes("1", (width, height), np.packbits(black, axis=1).tobytes(), "raw", "1;I")
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(target) + ".", suffix=TEMPORARY_SUFFIX,
                                         dir=os.path.dirname(target) or os.curdir)
    try:
        with os.fdopen(handle, "wb") as out:
            if output_format == "tiff":
                image.save(out, format="TIFF", compression="group4")
            else:
                image.save(out, format="PNG", optimize=True)
            out.flush()
            os.fsync(out.fileno())
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, target)
    except OSError as error:
        return source, f"cannot write {target}: {error.strerror or error}"
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)
    return source, None


def plan(source_dir, output_dir, output_format):
    """(source, target) for every ZORB file whose output is not there yet,
    and the number whose output is."""
    jobs, done = [], 0
    for name in sorted(os.listdir(source_dir)):
        source = os.path.join(source_dir, name)
        stem, extension = os.path.splitext(name)
        if extension.lower() != ".zorb" or not os.path.isfile(source):
            continue
        target = os.path.join(output_dir, stem + EXTENSIONS[output_format])
        if os.path.exists(target):
            done += 1
        else:
            jobs.append((source, target))
    return jobs, done


def remove_temporaries(output_dir):
    """Removes what a killed run left half written."""
    for name in os.listdir(output_dir):
        if name.startswith(".") and name.endswith(TEMPORARY_SUFFIX):
            os.unlink(os.path.join(output_dir, name))


def run(client, jobs, output_format, window):
    """Runs the jobs with at most `window` tasks queued at once (a folder of
    millions of files need not be millions of futures). Returns the
    number converted and the failures as (source, reason)."""
    from dask.distributed import as_completed

    pending = iter(jobs)
    sources = {}

    def submit(job):
        future = client.submit(convert, *job, output_format, pure=False)
        sources[future.key] = job[0]
        return future

    running = as_completed([submit(job) for _, job in zip(range(window), pending)])
    converted, failures = 0, []
    for future in running:
        source = sources.pop(future.key)
        try:
            problem = future.result()[1]
        except Exception as error:  # the task itself failed, e.g. its worker died too often
            problem = f"{source}: {type(error).__name__}: {error}"
        future.release()
        if problem is None:
            converted += 1
        else:
            failures.append((source, problem))
            print(problem, file=sys.stderr, flush=True)
        following = next(pending, None)
        if following is not None:
            running.add(submit(following))
    return converted, failures


def main(argv=None):
    parser = argparse.ArgumentParser(description="Convert a folder of ZORB files to PNG or TIFF on a Dask cluster.")
    parser.add_argument("source_dir", help="folder of .zorb files")
    parser.add_argument("output_dir", help="folder for the outputs (made when missing)")
    parser.add_argument("--format", choices=sorted(EXTENSIONS), default="png", help="output format (default png)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler, e.g. tcp://head:8786")
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                       help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--window", type=int, default=10000, help="tasks queued at once (default 10000)")
    args = parser.parse_args(argv)
    if args.workers < 1 or args.window < 1:
        parser.error("--workers and --window take a number above 0")
    if not os.path.isdir(args.source_dir):
        parser.error(f"{args.source_dir} is not a folder")

    from dask.distributed import Client, LocalCluster

    os.makedirs(args.output_dir, exist_ok=True)
    remove_temporaries(args.output_dir)
    jobs, done = plan(args.source_dir, args.output_dir, args.format)
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        print(f"{len(jobs)} to convert, {done} already there; {workers} workers at {client.scheduler.address}",
              flush=True)
        converted, failures = run(client, jobs, args.format, args.window)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print(f"converted {converted}, skipped {done} already there, failed {len(failures)}", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
