"""Reads the JSON results of the benchmark programs in a folder and prints one
table: each figure with its time, the yardstick it is measured against, the
ratio, the aim and whether it is met.

A benchmark states its aims in its label, as tokens separated by spaces:
  aim=50ms               its mean time is under 50 ms
  aim=3x:BM_Yardstick    at most 3 times that benchmark of the same program
  aim=1.5x:BM_Tap/2000   growth: at most 1.5 times that figure (the same
                         figure at a tenth of the size)
  aim=300ms@first_paint_ms  the same for one of its counters, in ms
  yardstick              a plain pass that other figures are measured against
What follows " | " in a label says in words what the figure covers; it is
printed in the last column.
"""
import json
import os
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}


def figures_of(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    figures = {}
    for b in data.get("benchmarks", []):
        # With repetitions, the mean stands for the figure.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
            continue
        name = b.get("run_name") or b["name"]
        ms = b["real_time"] * UNIT_MS.get(b.get("time_unit", "ns"), 1e-6)
        figures[name] = {"ms": ms, "label": b.get("label", ""), "counters": b}
    return figures


def fmt_ms(ms):
    if ms >= 100:
        return f"{ms:.0f} ms"
    if ms >= 1:
        return f"{ms:.1f} ms"
    return f"{ms:.3f} ms"


def rows_of(program, figures):
    rows = []
    for name, fig in figures.items():
        label, _, covers = fig["label"].partition(" | ")
        tokens = label.split()
        aims = [t[4:] for t in tokens if t.startswith("aim=")]
        kind = "yardstick" if "yardstick" in tokens else ""
        if not aims:
            rows.append([program, name, fmt_ms(fig["ms"]), kind or "—", "", "", "", covers])
            continue
        for aim in aims:
            value, what = fig["ms"], name
            if "@" in aim:
                aim, counter = aim.split("@", 1)
                what = f"{name} ({counter})"
                if counter not in fig["counters"]:
                    rows.append([program, what, "", "", "", aim, "no counter", covers])
                    continue
                value = float(fig["counters"][counter])
            # A yardstick's name may end in "ms" (BM_PlainPassOverItems): the
            # ratio form is told first.
            if "x:" in aim:
                factor, ref = aim.split("x:", 1)
                base = figures.get(ref)
                if base is None:
                    # A run's name carries what its registration adds
                    # ("/iterations:5/manual_time"); the label names the figure.
                    longer = [f for n, f in figures.items() if n.startswith(ref + "/")]
                    base = longer[0] if len(longer) == 1 else None
                if base is None:
                    rows.append([program, what, fmt_ms(value), ref, "?", f"≤ {factor}×", "no yardstick", covers])
                    continue
                ratio = value / base["ms"] if base["ms"] > 0 else float("inf")
                met = ratio <= float(factor)
                rows.append([program, what, fmt_ms(value), f"{ref} ({fmt_ms(base['ms'])})", f"{ratio:.2f}×",
                             f"≤ {factor}×", "met" if met else "MISSED", covers])
            elif aim.endswith("ms"):
                limit = float(aim[:-2])
                met = value < limit
                rows.append([program, what, fmt_ms(value), "", "", f"< {fmt_ms(limit)}", "met" if met else "MISSED",
                             covers])
            else:
                rows.append([program, what, fmt_ms(value), "", "", aim, "unreadable aim", covers])
    return rows


def main(folder):
    rows = []
    for entry in sorted(os.listdir(folder)):
        if entry.endswith(".json"):
            program = entry[:-5]
            try:
                rows.extend(rows_of(program, figures_of(os.path.join(folder, entry))))
            except (OSError, ValueError, KeyError) as error:
                rows.append([program, "(no results)", "", "", "", "", str(error), ""])
    header = ["program", "figure", "time", "yardstick", "ratio", "aim", "", "what it covers"]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    missed = sum(1 for r in rows if r[6] == "MISSED")
    print(f"\n{len(rows)} figures, {missed} aims missed.")


if __name__ == "__main__":
    main(sys.argv[1])
