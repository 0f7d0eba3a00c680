"""The store's figures at a shop ten times a busy one, each beside the
yardstick measured in the same run: which benchmarks give them, and the one
table they make.

  store_table.py --filters     one line per program: the program and the
                               regular expression of its benchmarks to run
  store_table.py FOLDER [--load-start L] [--load-end L] [--took S]
                               the table of the programs' JSON results in
                               FOLDER

The table's status is 1 when
a figure or a yardstick is missing from the results (a program that failed
or a benchmark renamed), 0 otherwise, whether the aims are met or not.
"""
import argparse
import json
import os
import re
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}
TENFOLD = 1000000


class Row:
    """One line of the table per size: `figure` (its time, or its counter
    `value`) against `yardstick` (its time, or its counter `yardstick_value`,
    at `yardstick_size` or the row's size). The aim is at most `ratio` times
    the yardstick, or under `below` (in ms, or a plain number for a
    counter that is no time). A size of None names a benchmark that takes
    no size (the demo shop, a catalogue of its own)."""

    def __init__(self, what, program, sizes, figure, yardstick, value=None, yardstick_value=None,
                 yardstick_size=None, ratio=None, below=None, unit="ms", also=(), yardstick_also=()):
        self.what, self.program, self.sizes = what, program, sizes
        self.figure, self.value = figure, value
        self.yardstick, self.yardstick_value, self.yardstick_size = yardstick, yardstick_value, yardstick_size
        self.ratio, self.below, self.unit, self.also = ratio, below, unit, also
        self.yardstick_also = yardstick_also


ALL = (10000, 100000, TENFOLD)
ROWS = [
    Row("one sale of 20 lines, durable, vs SQLite WAL synchronous=FULL, interleaved (medians)", "bench_sale", ALL,
        "BM_SaleStoreAndSqliteInterleaved", "BM_SaleStoreAndSqliteInterleaved", value="store_ms",
        yardstick_value="sqlite_ms", ratio=2, also=("store_cpu_ms", "sqlite_cpu_ms", "flushes_per_sale")),
    Row("the same sales' mean with the log's checkpoints vs SQLite's with its own", "bench_sale", ALL,
        "BM_SaleStoreAndSqliteInterleaved", "BM_SaleStoreAndSqliteInterleaved", value="store_mean_ms",
        yardstick_value="sqlite_mean_ms", ratio=2,
        also=("checkpoints_per_1000_sales", "sqlite_checkpoints_per_1000_sales")),
    Row("one checkpoint of the log, the longest of the run, vs SQLite's longest", "bench_sale", ALL,
        "BM_SaleStoreAndSqliteInterleaved", "BM_SaleStoreAndSqliteInterleaved", value="checkpoint_max_ms",
        yardstick_value="sqlite_checkpoint_max_ms", below=50,
        also=("checkpoint_ms", "checkpoint_cpu_ms", "flushes_per_checkpoint", "sqlite_checkpoint_ms")),
    Row("start after a power cut, a full cycle of the log played forward, vs after a clean quit", "bench_sale",
        (100000, TENFOLD), "BM_StartAfterPowerCut", "BM_StartAfterPowerCut", value="powercut_ms",
        yardstick_value="clean_ms", ratio=1.2, also=("recover_ms", "played_actions", "log_MB")),
    Row("first sale right after the home is shown, later start (sidecars kept), tap to recorded, vs SQLite opened "
        "then the same sale", "bench_first_sale", ALL, "BM_FirstSaleAfterLaterStart", "BM_SqliteFirstSale", below=100,
        also=("next_sale_ms",)),
    Row("the same after a first start (no sidecar yet)", "bench_first_sale", ALL, "BM_FirstSaleAfterFirstStart",
        "BM_SqliteFirstSale", below=100, also=("next_sale_ms",)),
    Row("first sync right after a start (no settle), 10,000 rows vs SQLite", "bench_first_sync", ALL,
        "BM_FirstSyncAfterStart", "BM_SqliteFirstSync", ratio=2),
    Row("store open of the sales box vs the floor (mapped + CRC, the same threads; CPU beside)", "bench_store", ALL,
        "BM_StoreOpenSales", "BM_MapAndCrcSalesSameThreads", ratio=2, also=("cpu_ms", "threads", "file_MB"),
        yardstick_also=("cpu_ms",)),
    Row("store open of the sales box vs SQLite's open", "bench_store", ALL,
        "BM_StoreOpenSales", "BM_SqliteOpenSales"),
    Row("resident memory (anonymous + mapped) after opening every box, per byte of box files", "bench_store", ALL,
        "BM_HeapAfterOpenShop", "BM_HeapAfterOpenShop", value="resident_per_file_byte", yardstick_value="files_MB",
        below=1.0, unit="", also=("rss_growth_MB", "heap_per_file_byte", "heap_MB")),
    Row("the running program's resident memory at its figures (later start), per byte of box files",
        "bench_startup", (100000, TENFOLD), "BM_ProgramLaterStartToHomeFigures", "BM_ShopOnDisk",
        value="resident_per_file_byte", yardstick_value="boxes_MB", below=1.0, unit="", also=("resident_MB",)),
    Row("start to the home's figures, first start (no kept files), cold cache, vs the splash's own time",
        "bench_startup", (100000, TENFOLD), "BM_ProgramFirstStartToHomeFigures", "BM_ProgramStartOnEmptyShop",
        yardstick_size=0, ratio=1.05, also=("painted_ms", "built_ms", "whole_cache_dropped")),
    Row("start to the home's figures, later start (mean of 4), cold cache, vs the splash's own time",
        "bench_startup", (100000, TENFOLD), "BM_ProgramLaterStartToHomeFigures", "BM_ProgramStartOnEmptyShop",
        yardstick_size=0, ratio=1.05, also=("painted_ms", "built_ms", "whole_cache_dropped")),
    Row("start-up behind the splash (later start) vs every box read and checked", "bench_startup",
        (100000, TENFOLD), "BM_ProgramLaterStartToHomeFigures", "BM_ReadAndCheckEveryBoxSettledHeap",
        value="built_ms", ratio=3),
    Row("disk: boxes + sidecars + kept facts vs SQLite's file of the same rows with its indexes", "bench_startup",
        (100000, TENFOLD), "BM_ShopOnDisk", "BM_ShopOnDisk", value="store_MB", yardstick_value="sqlite_MB",
        ratio=1.25, unit="MB", also=("boxes_MB", "sidecars_MB", "kept_facts_MB")),
    Row("dashboard first paint, cold process and page cache, to the figures, vs SQLite cold with covering indexes",
        "bench_dashboard", ALL, "BM_DashboardFirstPaint", "BM_SqliteDashboardQuestions",
        value="cold_first_paint_ms", below=300,
        also=("opened_ms", "first_paint_ms", "process_ms", "facts_made_ms", "whole_cache_dropped")),
    Row("longest stall of the shown counter during a pull vs the pull alone", "bench_pull", (10000, 100000),
        "BM_PullStall", "BM_PullStallAlone", value="longest_stall_ms", yardstick_value="longest_stall_ms",
        below=50),
    Row("counter keystroke at 50,000 products and 1,000,000 sales, longest stall (worst of 10) vs the idle counter",
        "bench_counter",
        (50000,), "BM_CounterKeystrokeLongestStall", "BM_CounterIdleLongestStall", value="worst_ms",
        yardstick_value="worst_ms", below=50),
    Row("Stock screen at 50,000 products, made and shown to its last layout or paint (median of 5) vs a pass over"
        " its products' names", "bench_stock_tab", (None,), "BM_StockScreenUntilLaidOut", "BM_PlainPassOverProducts",
        value="median_ms", below=200, also=("first_paint_ms", "first_open_ms")),
    Row("counter's first open in a started program, from the shop's box files (50,000 products), to its whole list"
        " and first cards (median of 5) vs the same questions answered straight from the store", "bench_counter_open",
        ALL, "BM_CounterFirstOpenFromFiles", "BM_CounterQuestionsFromTheStore", value="median_ms", below=300,
        also=("made_ms", "listed_ms")),
    Row("change of shop on the demo shop (stand-in service on 127.0.0.1), tap to the new home's figures (median of 6)"
        " vs the same shop's pull alone", "bench_shop_switch", (None,), "BM_ShopSwitchToHomeFigures",
        "BM_PullOfTheShopAlone", value="median_ms", ratio=3, also=("switched_ms", "synced_ms")),
]


def run_name(name, size):
    return name if size is None else f"{name}/{size}"


def filters():
    """Each program once, in the table's order, with the expression that
    selects exactly its rows' figures and yardsticks."""
    wanted = {}
    for row in ROWS:
        names = wanted.setdefault(row.program, [])
        for size in row.sizes:
            names.append(run_name(row.figure, size))
            names.append(run_name(row.yardstick, row.yardstick_size if row.yardstick_size is not None else size))
    return [(program, "^(" + "|".join(re.escape(n) for n in dict.fromkeys(names)) + ")(/|$)")
            for program, names in wanted.items()]


def results_of(folder, program):
    path = os.path.join(folder, program + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    found = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
            continue
        if b.get("error_occurred"):
            continue
        found[b.get("run_name") or b["name"]] = b
    return found


def lookup(results, name):
    """The run named `name`, or the one run whose name adds to it what its
    registration adds ("/iterations:3/manual_time")."""
    if name in results:
        return results[name]
    longer = [b for n, b in results.items() if n.startswith(name + "/")]
    return longer[0] if len(longer) == 1 else None


def value_of(run, counter):
    if counter is None:
        return run["real_time"] * UNIT_MS.get(run.get("time_unit", "ns"), 1e-6)
    return float(run[counter]) if counter in run else None


def fmt(value, unit="ms"):
    if value is None:
        return "?"
    if unit == "MB":
        return f"{value:,.0f} MB"
    if unit != "ms":
        return f"{value:.2f}"
    if value >= 100:
        return f"{value:,.0f} ms"
    if value >= 1:
        return f"{value:.1f} ms"
    return f"{value:.3f} ms"


def size_words(size):
    if size is None:
        return "—"
    return f"{size // 1000}k" if size < TENFOLD else f"{size // TENFOLD}M"


def table(folder):
    lines, missing = [], 0
    for row in ROWS:
        results = results_of(folder, row.program)
        for size in row.sizes:
            run = lookup(results, run_name(row.figure, size))
            ysize = row.yardstick_size if row.yardstick_size is not None else size
            yrun = lookup(results, run_name(row.yardstick, ysize))
            value = value_of(run, row.value) if run else None
            yvalue = value_of(yrun, row.yardstick_value) if yrun else None
            figure_name = row.figure + (f" {row.value}" if row.value else "")
            yunit = "MB" if row.yardstick_value and row.yardstick_value.endswith("_MB") else "ms"
            ywords = run_name(row.yardstick, ysize) + (f" {row.yardstick_value}" if row.yardstick_value else "")
            ratio = aim = met = ""
            if value is None or yvalue is None:
                missing += 1
                met = "no figure" if value is None else "no yardstick"
            if row.ratio is not None:
                aim = f"≤ {row.ratio:g}×"
            elif row.below is not None:
                aim = f"< {fmt(row.below, row.unit)}"
            if value is not None and yvalue is not None:
                if yunit == "ms" or row.unit == "MB":
                    ratio = f"{value / yvalue:.2f}×" if yvalue > 0 else "∞"
                if row.ratio is not None:
                    met = "met" if yvalue > 0 and value / yvalue <= row.ratio else "MISSED"
                elif row.below is not None:
                    met = "met" if value < row.below else "MISSED"
                else:
                    met = "—"
            also = []
            for counter in row.also:
                if run and counter in run:
                    also.append(f"{counter}={float(run[counter]):.2f}")
            for counter in row.yardstick_also:
                if yrun and counter in yrun:
                    also.append(f"yardstick_{counter}={float(yrun[counter]):.2f}")
            if row.value and run and row.unit == "ms":
                also.append(f"time={fmt(value_of(run, None))}")
            yshown = (f"{yvalue:,.0f} MB" if yunit == "MB" and yvalue is not None else fmt(yvalue)) + f" ({ywords})"
            lines.append([row.what, size_words(size), f"{fmt(value, row.unit)} ({figure_name})", yshown, ratio, aim,
                          met, " ".join(also)])
    return lines, missing


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--filters", action="store_true")
    parser.add_argument("--load-start", default="?")
    parser.add_argument("--load-end", default="?")
    parser.add_argument("--took")
    args = parser.parse_args(argv)
    if args.filters:
        for program, expression in filters():
            print(program, expression)
        return 0
    lines, missing = table(args.folder)
    header = ["row", "size", "figure", "yardstick, same run", "ratio", "aim", "", "beside"]
    widths = [max(len(str(r[i])) for r in lines + [header]) for i in range(len(header))]
    show = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(f"Load average (1, 5, 15 min) at the start: {args.load_start}")
    print(show(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for line in lines:
        print(show(line))
    print(f"Load average (1, 5, 15 min) at the end: {args.load_end}")
    missed = sum(1 for line in lines if line[6] == "MISSED")
    print(f"{len(lines)} figures, {missed} aims missed, {missing} figures or yardsticks missing"
          + (f"; the run took {args.took}" if args.took else "") + ".")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
