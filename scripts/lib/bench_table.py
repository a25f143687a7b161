"""Gathers the goal rows of a scripts/bench run into one table and its JSON form.

Usage: bench_table.py RUNS_DIR OUTPUT_JSON. RUNS_DIR holds <bench>.<round>.log and
<bench>.<round>.status for every run; each log's lines "bench-row {json}" are its rows.
A row whose goal is null only reports its figures: the table shows "no goal" and never counts
it as missed, though a failed measurement still fails it. Exits 1 when a row failed or missed
its goal.
"""

import json
import pathlib
import statistics
import sys

ROW_PREFIX = "bench-row "


def read_runs(runs_dir):
    """Yields (bench, round, status, rows) for every run."""
    for status_file in sorted(runs_dir.glob("*.status")):
        bench, round_text = status_file.stem.rsplit(".", 1)
        status = int(status_file.read_text().strip())
        rows = []
        log = runs_dir / f"{bench}.{round_text}.log"
        for line in log.read_text(errors="replace").splitlines():
            if line.startswith(ROW_PREFIX):
                try:
                    rows.append(json.loads(line[len(ROW_PREFIX):]))
                except json.JSONDecodeError as error:
                    rows.append({"path": f"bench_{bench}", "failed": f"unreadable row: {error}"})
        yield bench, int(round_text), status, rows


def ratio_of(row):
    if row.get("absolute"):
        return row["ours"]
    return row["ours"] / row["floor"]


def gather(runs_dir):
    paths = {}
    bench_rounds = {}
    for bench, round_number, status, rows in read_runs(runs_dir):
        bench_rounds.setdefault(bench, set()).add(round_number)
        if not rows:
            stopped = f" (stopped with status {status})" if status != 0 else ""
            rows = [{"path": f"bench_{bench}", "failed": f"reported no goal row{stopped}"}]
        for row in rows:
            entry = paths.setdefault(row["path"], {"path": row["path"], "bench": bench,
                                                   "goal": row.get("goal"),
                                                   "absolute": row.get("absolute", False),
                                                   "rounds": []})
            failed = row.get("failed")
            if failed is None and status != 0:
                failed = f"bench_{bench} stopped with status {status}"
            entry["rounds"].append({"round": round_number, "ours": row.get("ours"),
                                    "floor": row.get("floor"), "failed": failed})
    table = []
    for entry in paths.values():
        failures = [r["failed"] for r in entry["rounds"] if r["failed"]]
        missing = bench_rounds[entry["bench"]] - {r["round"] for r in entry["rounds"]}
        if missing:
            failures.append(f"no figure in round {', '.join(map(str, sorted(missing)))}")
        if failures:
            entry.update(failed=failures[0], met=False)
        else:
            ratios = [ratio_of({**r, "absolute": entry["absolute"]}) for r in entry["rounds"]]
            entry.update(
                failed=None,
                ours=statistics.median(r["ours"] for r in entry["rounds"]),
                floor=None if entry["absolute"] else statistics.median(
                    r["floor"] for r in entry["rounds"]),
                ratio={"min": min(ratios), "median": statistics.median(ratios),
                       "max": max(ratios)},
                met=None if entry["goal"] is None else max(ratios) <= entry["goal"])
        table.append(entry)
    return table


def print_table(table):
    header = f"{'path':<52} {'ours ms':>10} {'floor ms':>10} {'min':>7} {'median':>7} " \
             f"{'max':>7} {'goal':>8}  met"
    print(header)
    print("-" * len(header))
    for row in table:
        if row["failed"]:
            print(f"{row['path']:<52} failed: {row['failed']}")
            continue
        unit = " ms" if row["absolute"] else "x"
        ratio = row["ratio"]
        floor = "-" if row["floor"] is None else f"{row['floor']:.3f}"
        if row["absolute"]:
            spread = f"{ratio['min']:>7.2f} {ratio['median']:>7.2f} {ratio['max']:>7.2f}"
        else:
            spread = f"{ratio['min']:>6.2f}x {ratio['median']:>6.2f}x {ratio['max']:>6.2f}x"
        if row["goal"] is None:
            goal, met = "no goal", "-"
        else:
            goal, met = f"<= {row['goal']:g}{unit}", "yes" if row["met"] else "no"
        print(f"{row['path']:<52} {row['ours']:>10.3f} {floor:>10} {spread} {goal:>8}  {met}")


def main():
    runs_dir = pathlib.Path(sys.argv[1])
    output = pathlib.Path(sys.argv[2])
    table = gather(runs_dir)
    print_table(table)
    output.write_text(json.dumps({"runs": str(runs_dir), "rows": table}, indent=2) + "\n")
    print(f"\n[bench] table written to {output}")
    return 0 if all(row["met"] is not False for row in table) else 1


if __name__ == "__main__":
    sys.exit(main())
