#!/usr/bin/env python3
"""Runs every vestrik benchmark program and prints one table of targets.

Each target compares a figure with a baseline measured in the same run of
the same program; the table shows their ratio and the time the figure adds.
New rows are data in targets.py; a new kind of comparison is one entry of
COMPARES below. Programs run with repeated, randomly interleaved
repetitions; every time is the median over the repetitions, and the spread
column is (max - min) / median of the figure's repetitions. A target is
missed when its ratio is worse than the target by more than the noise
margin; the exit status is then 1.

usage: report.py BIN_DIR [--repetitions N] [--margin 0.10] [--json OUT] [--only PROGRAM]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

from targets import TARGETS


def run_program(path, repetitions, extra_args):
    # The JSON goes to a file of its own: programs print their own summary
    # on standard output, some through reporters of their own.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [path, f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                   f"--benchmark_repetitions={repetitions}",
                   "--benchmark_enable_random_interleaving=true"] + extra_args
        result = subprocess.run(command, capture_output=True, text=True, check=False)
        if result.returncode != 0:
            sys.stderr.write(result.stderr)
            raise RuntimeError(f"{os.path.basename(path)} exited with {result.returncode}")
        with open(out.name, encoding="utf-8") as document_file:
            document = json.load(document_file)
    samples = {}
    counters = {}
    for bench in document["benchmarks"]:
        if bench.get("run_type") != "iteration":
            continue
        name = plain_name(bench["run_name"])
        samples.setdefault(name, []).append(bench["real_time"] * time_unit_scale(bench["time_unit"]))
        for key, value in bench.items():
            if isinstance(value, (int, float)) and key not in RESERVED:
                counters.setdefault(name, {}).setdefault(key, []).append(value)
    return samples, counters


def plain_name(run_name):
    """The benchmark's name and arguments without the run options that
    Google Benchmark appends (repeats:3, real_time, ...)."""
    options = ("repeats:", "real_time", "manual_time", "min_time:", "iterations:", "threads:")
    return "/".join(p for p in run_name.split("/") if not p.startswith(options))


RESERVED = {"family_index", "per_family_instance_index", "repetitions", "repetition_index",
            "threads", "iterations", "real_time", "cpu_time"}


def time_unit_scale(unit):
    return {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[unit]


def median(values):
    return statistics.median(values)


def spread(values):
    m = median(values)
    return (max(values) - min(values)) / m if m else 0.0


def evaluate(target, samples, counters):
    """Returns (figure, baseline, ratio, spread) or raises KeyError. Times
    are per call when the target says how many calls a pass makes."""
    if target.get("counter"):
        values = counters[target["figure"]][target["counter"]]
        value = median(values)
        return value, None, value, spread(values) if value else 0.0
    calls = target.get("calls", 1)
    fig = median(samples[target["figure"]]) / calls
    base = median(samples[target["baseline"]]) / calls
    ratio = fig / base
    if "per" in target:
        # A ratio of ratios: how the figure/baseline ratio changes between
        # two sizes (for linearity targets).
        fig2, base2 = target["per"]
        ratio /= median(samples[fig2]) / median(samples[base2])
    if target.get("inverse"):
        ratio = 1.0 / ratio
    return fig, base, ratio, spread(samples[target["figure"]])


# How each kind of target is judged: (within the noise margin, strictly).
# "added<=": the time the figure adds to its baseline, in ns, at most the
# target (the margin then allows that share of the baseline's time more).
COMPARES = {
    "info": lambda goal, ratio, added, base, margin: (True, True),
    "<=": lambda goal, ratio, added, base, margin: (ratio <= goal * (1 + margin), ratio <= goal),
    ">=": lambda goal, ratio, added, base, margin: (ratio >= goal * (1 - margin), ratio >= goal),
    "added<=": lambda goal, ratio, added, base, margin: (added * 1e9 <= goal + margin * base * 1e9,
                                                         added * 1e9 <= goal),
}


def met(target, ratio, added, base, margin):
    return COMPARES[target["compare"]](target["target"], ratio, added, base, margin)


def fmt_time(seconds):
    if seconds is None:
        return "-"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--margin", type=float, default=0.10)
    parser.add_argument("--json")
    parser.add_argument("--only", action="append", help="run only this program (repeatable)")
    args = parser.parse_args()
    targets = [t for t in TARGETS if not args.only or t["program"] in args.only]

    results = {}
    programs = sorted({t["program"] for t in targets})
    for program in programs:
        path = os.path.join(args.bin_dir, program)
        if not os.access(path, os.X_OK):
            results[program] = None
            continue
        sys.stderr.write(f"running {program} ({args.repetitions} repetitions) ...\n")
        results[program] = run_program(path, args.repetitions, [])

    rows = []
    failed = False
    for target in targets:
        data = results.get(target["program"])
        if data is None:
            rows.append((target["name"], "-", "-", "-", "-", "-", describe(target), "not built"))
            failed = True
            continue
        try:
            fig, base, ratio, noise = evaluate(target, *data)
        except KeyError as missing:
            rows.append((target["name"], "-", "-", "-", "-", "-", describe(target), f"no {missing}"))
            failed = True
            continue
        added = fig - base if base is not None else None
        within_margin, strictly = met(target, ratio, added, base, args.margin)
        verdict = "met" if strictly else ("met (noise)" if within_margin else "MISSED")
        if target["compare"] == "info":
            verdict = "(shown)"
        failed |= not within_margin
        unit = target.get("unit", "x")
        ratio_text = f"{ratio:.3g}{unit}" if unit == "x" else f"{ratio:.4g} {unit}"
        rows.append((target["name"], fmt_time(fig) if not target.get("counter") else f"{fig:.4g}",
                     fmt_time(base), ratio_text, fmt_added(added), f"±{noise * 50:.1f}%", describe(target),
                     verdict))

    headers = ("figure", "time", "baseline", "ratio", "added", "spread", "target", "result")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
    line = "  ".join(h.ljust(w) for h, w in zip(headers, widths))
    print(line)
    print("-" * len(line))
    for row in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump([dict(zip(headers, r)) for r in rows], out, indent=2)
    return 1 if failed else 0


def fmt_added(seconds):
    """The time a figure adds to its baseline, signed."""
    if seconds is None:
        return "-"
    return ("+" if seconds >= 0 else "-") + fmt_time(abs(seconds))


def describe(target):
    unit = target.get("unit", "x")
    if target["compare"] == "info":
        return target.get("versus", "")
    if target["compare"] == "added<=":
        return f"+<= {target['target']:g} ns {target.get('versus', '')}".strip()
    text = f"{target['compare']} {target['target']:g}{unit if unit == 'x' else ' ' + unit}"
    return f"{text} {target.get('versus', '')}".strip()


if __name__ == "__main__":
    sys.exit(main())
