#!/usr/bin/env python3
"""Prints every benchmark figure beside its baseline, from Google Benchmark JSON files.

How a benchmark names its baseline (either form; Google Benchmark's own suffixes such as "/iterations:N",
"/repeats:N", "/real_time" are ignored):
  1. "<Group>/<Variant>[/<args>]": within a group, a variant whose name starts with "Baseline" (for example
     "LogCall/BaselineWrite2") is a baseline of every other variant of the group with the same args. A group may
     have several baselines (say "BaselineMemcpy" and "BaselineNlohmann"); every other figure is then compared with
     each of them.
  2. "<Name>_Baseline[/<args>]" (or "<Name>Baseline"): the baseline of "<Name>" and of every "<Name>_<Variant>"
     with the same args (for example "BM_Regex_Baseline" for "BM_Regex" and "BM_Regex_ICU"); when several stems
     fit, the longest wins.
A benchmark that finds no baseline is printed without ratios.

A whole and its parts: within a group of form 1, the variants whose names start with "Part" are the parts of the
variant named "Whole" (for example "SuggestedCode/PartEncode", "SuggestedCode/PartXPCCall" and "SuggestedCode/Whole");
the report then prints the whole's time against the sum of the parts' times.

Figures: the time per iteration (real time when the benchmark asks for it, else CPU time), items and bytes per
second when reported, and the user counters. When a benchmark ran with repetitions, the median is used. For times a
ratio below 1 means faster than the baseline; for rates a ratio above 1 means more than the baseline.

Usage: benchmark-report.py RESULT.json [RESULT.json ...]
"""
import json
import re
import sys
from collections import OrderedDict

RATE_KEYS = ("items_per_second", "bytes_per_second")
STANDARD_KEYS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "aggregate_name",
    "aggregate_unit", "error_occurred", "error_message", "label",
} | set(RATE_KEYS)
GOOGLE_SUFFIX = re.compile(r"^(\w+:.*|real_time|process_time|manual_time)$")
STEM_BASELINE = re.compile(r"^(.*?)_?Baseline$")


class Result:
    def __init__(self, run):
        self.run = run
        self.stem = None
        full = run.get("run_name", run["name"])
        # A manually timed benchmark reports its own time in the real-time field.
        self.real_time = any(s in ("real_time", "manual_time") for s in full.split("/"))
        segments = [s for s in full.split("/") if not GOOGLE_SUFFIX.match(s)]
        head, rest = segments[0], segments[1:]
        if rest and not rest[0][:1].isdigit():
            # Form 1: group and variant.
            self.label = "/".join(segments)
            self.group = (head + "/", tuple(rest[1:]))
            self.is_baseline = rest[0].startswith("Baseline")
            self.variant = rest[0]
        else:
            # Form 2: a stem, resolved against the baselines once all are known.
            self.label = "/".join(segments)
            match = STEM_BASELINE.match(head)
            self.is_baseline = bool(match) and bool(match.group(1))
            self.stem = match.group(1) if self.is_baseline else None
            self.head = head
            self.args = tuple(rest)
            self.variant = head
            self.group = (self.stem, self.args) if self.is_baseline else None

    def time(self):
        return self.run["real_time"] if self.real_time else self.run["cpu_time"]


def load(paths):
    """The median (or single) result of every benchmark, in the order they ran."""
    chosen = OrderedDict()
    for path in paths:
        with open(path, encoding="utf-8") as file:
            data = json.load(file)
        for run in data.get("benchmarks", []):
            key = run.get("run_name", run["name"])
            if run.get("run_type") == "aggregate":
                if run.get("aggregate_name") == "median":
                    chosen[key] = run
            elif key not in chosen or chosen[key].get("run_type") != "aggregate":
                # Without repetitions the single run stands; with them the median replaces it.
                chosen[key] = run
    return [Result(run) for run in chosen.values()]


def resolve_groups(results):
    stems = [(r.stem, r.args) for r in results if r.group is not None and r.is_baseline and r.stem is not None]
    for result in results:
        if result.group is not None:
            continue
        fitting = [stem for stem, args in stems if args == result.args and
                   (result.head == stem or result.head.startswith(stem + "_"))]
        if fitting:
            result.group = (max(fitting, key=len), result.args)
        else:
            result.group = ("\0" + result.label, ())  # a group of its own


def fmt(value):
    if value >= 1e9:
        return f"{value / 1e9:.3g}G"
    if value >= 1e6:
        return f"{value / 1e6:.3g}M"
    if value >= 1e4:
        return f"{value / 1e3:.3g}k"
    return f"{value:.4g}"


def ratio(value, base):
    if not base:
        return "-"
    quotient = value / base
    return f"x{quotient:.0f}" if quotient >= 1000 else f"x{quotient:.3g}"


def describe(result, baselines):
    run = result.run
    if run.get("error_occurred"):
        return f"ERROR: {run.get('error_message', '')}"
    unit = run.get("time_unit", "ns")
    comparable = [b for b in baselines if b is not result and not b.run.get("error_occurred")]

    def ratios(value_of, usable):
        """The ratio against each usable baseline, named when there are several."""
        parts = []
        for baseline in comparable:
            if usable(baseline):
                text = ratio(value_of(result), value_of(baseline))
                parts.append(text if len(comparable) == 1 else f"{text} vs {baseline.variant}")
        return f" ({', '.join(parts)})" if parts else ""

    cells = [f"{fmt(result.time())} {unit} {'real' if result.real_time else 'cpu'}" +
             ratios(lambda r: r.time(), lambda b: b.run.get("time_unit", "ns") == unit)]
    for key in RATE_KEYS:
        if key in run:
            cells.append(f"{fmt(run[key])} {key.replace('_per_second', '')}/s" +
                         ratios(lambda r: r.run[key], lambda b: key in b.run))
    for key, value in run.items():
        if key in STANDARD_KEYS or not isinstance(value, (int, float)) or isinstance(value, bool):
            continue
        cells.append(f"{key}={fmt(value)}" +
                     ratios(lambda r: r.run[key],
                            lambda b: isinstance(b.run.get(key), (int, float)) and
                            not isinstance(b.run.get(key), bool)))
    return "  ".join(cells)


def main(paths):
    if not paths:
        print(__doc__)
        return 2
    results = load(paths)
    resolve_groups(results)
    groups = OrderedDict()
    for result in results:
        groups.setdefault(result.group, []).append(result)
    for members in groups.values():
        baselines = [r for r in members if r.is_baseline]
        print()
        if not baselines:
            print(f"{members[0].label}  (no baseline)")
        elif len(baselines) == 1:
            print(f"{baselines[0].label}  (baseline)")
        else:
            print(f"{', '.join(b.label for b in baselines)}  (baselines)")
        width = max(len(r.label) for r in members)
        # The baselines first, the others in the order they ran.
        for result in sorted(members, key=lambda r: not r.is_baseline):
            print(f"  {result.label:<{width}}  {describe(result, baselines)}")
        whole_line = describe_whole(members)
        if whole_line:
            print(f"  {whole_line}")
    return 0


def describe_whole(members):
    """The "Whole" variant of a group against the sum of its "Part" variants, when the group has both."""
    wholes = [r for r in members if r.variant == "Whole" and not r.run.get("error_occurred")]
    parts = [r for r in members if r.variant.startswith("Part")]
    if len(wholes) != 1 or not parts:
        return None
    whole = wholes[0]
    unit = whole.run.get("time_unit", "ns")
    if any(p.run.get("error_occurred") or p.run.get("time_unit", "ns") != unit for p in parts):
        return None
    total = sum(p.time() for p in parts)
    names = " + ".join(p.variant for p in parts)
    return f"Whole vs sum of parts ({names} = {fmt(total)} {unit}): {ratio(whole.time(), total)}"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
