#!/usr/bin/env python3
"""Counts the system calls of a build with nothing to do, for ombu, GNU make
and ninja on the generated projects of build_bench.py, and prints them as a
Markdown table.

Usage: bench/syscall_count.py OMBU_BIN_DIR [--sizes copy=1000,cc=300,ccsys=300]
                              [--out FILE]

OMBU_BIN_DIR holds the ombu executable and its links ombu-ifchange,
ombu-ifcreate. Each project of --sizes (kind=N, kinds of build_bench.py's
projects) is generated for the three tools in a temporary directory, built
fully with -j2 and checked by one untraced no-op build; one more no-op build
`TOOL -j1 all`, started in the next wall-clock second, then runs under `strace -f -c -S calls` (every system
call of the tool and of every process it starts). The report gives, for each
project and tool:

- calls: the no-op's system calls in all;
- calls per target: calls / targets, where the targets are the project's
  outputs without `all`: N for copy (the N outputs), N + 2 for cc and ccsys
  (N + 1 objects, main.o among them, and the program);
- calls per record (ombu): calls / the prerequisite records of the database,
  the lines of every `.ombu/*.prereqs` file (one line is one record);
- access calls: the calls of access, faccessat and faccessat2; for ombu also
  the distinct paths they name, from a second traced no-op
  (`strace -f -e trace=access,faccessat,faccessat2`);
- the five calls made most often, with their counts.

It needs strace (Debian package strace) besides what build_bench.py needs.
`--out FILE` appends the report to FILE, headed by the date, the machine and
the ombu commit.
"""

import argparse
import collections
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_bench  # noqa: E402  (the project generators and the build helpers)

DEFAULT_SIZES = "copy=1000,cc=300,ccsys=300"
ACCESS_CALLS = ("access", "faccessat", "faccessat2")
TOP = 5


def targets(kind, n):
    """The outputs of a project without `all`."""
    return n if kind == "copy" else n + 2


def prereq_records(directory):
    """The lines of every .prereqs file under the project's .ombu."""
    records = 0
    for root, _, names in os.walk(os.path.join(directory, ".ombu")):
        for name in names:
            if name.endswith(".prereqs"):
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
                records += data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)
    return records


def parse_summary(path):
    """{system call: calls} from the summary of `strace -c`."""
    calls = {}
    with open(path) as f:
        lines = f.read().splitlines()
    rules = [i for i, line in enumerate(lines) if line.startswith("------")]
    if len(rules) < 2:
        raise build_bench.BuildFailed("%s: no strace summary" % path)
    # % time, seconds, usecs/call, calls, [errors,] syscall
    for line in lines[rules[0] + 1:rules[1]]:
        fields = line.split()
        if len(fields) >= 5:
            calls[fields[-1]] = calls.get(fields[-1], 0) + int(fields[3])
    return calls


# The start of an access call in strace's output: the call, its directory
# (faccessat: AT_FDCWD or a number) and its quoted path.
ACCESS_LINE = re.compile(
    r'^(?:\d+\s+)?(access|faccessat2?)\((?:(AT_FDCWD|\d+), )?"((?:[^"\\]|\\.)*)"')


def access_paths(path):
    """(distinct paths, calls) of the access calls that strace wrote to path;
    a path relative to another directory than the working one counts with
    that directory's descriptor."""
    names, calls = set(), 0
    with open(path) as f:
        for line in f:
            m = ACCESS_LINE.match(line)
            if m:
                calls += 1
                names.add((m.group(2) if m.group(2) not in (None, "AT_FDCWD") else "",
                           m.group(3)))
    return len(names), calls


def count(kind, n, tool, directory, env, work, log):
    """Builds the project, then traces one no-op; returns its figures."""
    build_bench.run(build_bench.build_cmd(tool, 2), directory, env, log)
    build_bench.check_full(kind, n, directory)
    # One untraced no-op first: the figures are those of a tree that has been
    # checked once since its build, as every no-op but the first after a
    # build is (the first records the outputs that its build made).
    build_bench.next_second()
    build_bench.run(build_bench.build_cmd(tool, 1), directory, env, log)
    build_bench.next_second()
    summary = os.path.join(work, "strace-summary")
    build_bench.run(["strace", "-f", "-c", "-S", "calls", "-o", summary]
                    + build_bench.build_cmd(tool, 1), directory, env, log)
    calls = parse_summary(summary)
    result = {"calls": sum(calls.values()), "by call": calls,
              "access": sum(calls.get(c, 0) for c in ACCESS_CALLS)}
    if tool == "ombu":
        result["records"] = prereq_records(directory)
        trace = os.path.join(work, "strace-access")
        build_bench.run(["strace", "-f", "-e", "trace=" + ",".join(ACCESS_CALLS), "-o", trace]
                        + build_bench.build_cmd(tool, 1), directory, env, log)
        result["access paths"], result["access traced"] = access_paths(trace)
    return result


def per(a, b):
    return "%.1f" % (a / b) if b else "-"


def table(results):
    out = ["| project | N | tool | targets | no-op calls | calls / target | records | "
           "calls / record | access calls (distinct paths) | top %d calls |" % TOP,
           "|---|---:|---|---:|---:|---:|---:|---:|---:|---|"]
    for (kind, n), per_tool in results.items():
        for tool in build_bench.TOOLS:
            r = per_tool[tool]
            top = sorted(r["by call"].items(), key=lambda item: (-item[1], item[0]))[:TOP]
            access = "%d" % r["access"]
            if "access paths" in r:
                access += " (%d)" % r["access paths"]
            out.append("| %s | %d | %s | %d | %d | %s | %s | %s | %s | %s |" % (
                kind, n, tool, targets(kind, n), r["calls"], per(r["calls"], targets(kind, n)),
                r.get("records", ""), per(r["calls"], r["records"]) if "records" in r else "",
                access, ", ".join("%s %d" % item for item in top)))
    return "\n".join(out) + "\n"


def notes(results):
    """What differs between the two traced ombu no-ops, if anything."""
    out = []
    for (kind, n), per_tool in results.items():
        r = per_tool["ombu"]
        if r["access traced"] != r["access"]:
            out.append("- %s, N = %d: the second ombu no-op made %d access calls, the first %d."
                       % (kind, n, r["access traced"], r["access"]))
    return out


def header(bin_dir, sizes):
    return "\n".join([
        "## System calls of a no-op build: ombu, GNU make and ninja", "",
        "- Date: %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "- Machine: %s" % build_bench.machine(),
        "- ombu: %s, %s" % (build_bench.ombu_version(bin_dir), build_bench.build_type(bin_dir)),
        "- %s; ninja %s; %s; %s" % (build_bench.first_line(["make", "--version"]),
                                   build_bench.first_line(["ninja", "--version"]),
                                   build_bench.first_line(["cc", "--version"]),
                                   build_bench.first_line(["strace", "-V"])),
        "- Projects: %s; each built with -j2, then one no-op `TOOL -j1 all` traced with "
        "`strace -f -c -S calls`; targets are the outputs without `all` (copy: N, "
        "cc and ccsys: N + 2); records are the lines of ombu's `.ombu/*.prereqs`"
        % ", ".join("%s N = %d" % size for size in sizes), ""])


def parse_sizes(text, parser):
    sizes = []
    for item in text.split(","):
        kind, _, n = item.partition("=")
        if kind not in build_bench.PROJECTS or not n.isdigit() or int(n) < 1:
            parser.error("--sizes: %r is not KIND=N with KIND one of %s"
                         % (item, ", ".join(build_bench.PROJECTS)))
        sizes.append((kind, int(n)))
    return sizes


def main():
    parser = argparse.ArgumentParser(
        description="Counts the system calls of a no-op build with ombu, GNU make and ninja.")
    parser.add_argument("bin_dir", metavar="OMBU_BIN_DIR",
                        help="directory of the ombu executable and its links")
    parser.add_argument("--sizes", metavar="KIND=N,...", default=DEFAULT_SIZES,
                        help="projects and their target counts (default %s)" % DEFAULT_SIZES)
    parser.add_argument("--out", metavar="FILE", help="also append the report to FILE")
    args = parser.parse_args()

    args.bin_dir = os.path.abspath(args.bin_dir)
    for name in ("ombu", "ombu-ifchange"):
        if not os.access(os.path.join(args.bin_dir, name), os.X_OK):
            parser.error("%s: no executable %s" % (args.bin_dir, name))
    if shutil.which("strace") is None:
        sys.exit("syscall_count: strace not found; install the Debian package strace "
                 "(apt-get install strace, or scripts/install-packages tests)")
    for tool in ("make", "ninja", "cc"):
        if shutil.which(tool) is None:
            parser.error("%s not found" % tool)
    sizes = parse_sizes(args.sizes, parser)

    env = build_bench.bench_env(args.bin_dir)
    work = tempfile.mkdtemp(prefix="ombu-syscalls.")
    log = os.path.join(work, "last-build.log")
    results = collections.OrderedDict()
    try:
        for kind, n in sizes:
            files = build_bench.PROJECTS[kind](n)
            results[(kind, n)] = {}
            for tool in build_bench.TOOLS:
                directory = os.path.join(work, "%s-%d" % (kind, n), tool)
                build_bench.write_project(directory, files[tool])
                results[(kind, n)][tool] = count(kind, n, tool, directory, env, work, log)
                shutil.rmtree(directory)
            print("  %s N=%d done" % (kind, n), file=sys.stderr, flush=True)
    except build_bench.BuildFailed as e:
        sys.exit("syscall_count: %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    text = table(results)
    extra = notes(results)
    if extra:
        text += "\n" + "\n".join(extra) + "\n"
    print(text, end="")
    if args.out:
        with open(args.out, "a") as f:
            f.write("\n" + header(args.bin_dir, sizes) + "\n" + text)


if __name__ == "__main__":
    main()
