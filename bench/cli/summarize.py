"""Turns the timings of bench/compare.sh into markdown tables.

    python3 summarize.py RESULTS.tsv CHECKS.tsv

RESULTS.tsv: group, tool, wall s, user s, system s, peak resident KiB, 1 when
the machine was idle as the run's round started and 0 when it was not (one
run a line). CHECKS.tsv: group, tool, what the pixel comparison printed.
In each group, the "floor" is the sum of the medians of its two floor-* rows.
"""
import statistics
import sys
from collections import OrderedDict, defaultdict

runs = OrderedDict()
for line in open(sys.argv[1]):
    group, tool, wall, user, system, rss, quiet = line.rstrip("\n").split("\t")
    runs.setdefault(group, OrderedDict()).setdefault(tool, []).append(
        (float(wall), float(user) + float(system), int(rss) / 1024, quiet == "1"))
checks = defaultdict(dict)
if len(sys.argv) > 2:
    for line in open(sys.argv[2]):
        group, tool, verdict = line.rstrip("\n").split("\t", 2)
        checks[group][tool] = verdict


def median(values):
    return statistics.median(values)


for group, tools in runs.items():
    wall = {tool: median([r[0] for r in rs]) for tool, rs in tools.items()}
    floor_parts = [t for t in tools if t.startswith("floor-")]
    floor = sum(wall[t] for t in floor_parts) if floor_parts else None
    ours = wall.get("zorvel-cli")
    print(f"\n### {group}\n")
    print("| tool | wall s, median (min–max) | CPU s (user + sys) | peak memory MB | × zorvel-cli | × floor | pixels |")
    print("|---|---|---|---|---|---|---|")
    for tool, rs in tools.items():
        walls = [r[0] for r in rs]
        cpu = median([r[1] for r in rs])
        rss = max(r[2] for r in rs)
        vs_ours = f"{wall[tool] / ours:.2f}" if ours else "–"
        vs_floor = f"{wall[tool] / floor:.2f}" if floor else "–"
        print(f"| {tool} | {wall[tool]:.3f} ({min(walls):.3f}–{max(walls):.3f}) | {cpu:.3f} | {rss:.0f} "
              f"| {vs_ours} | {vs_floor} | {checks[group].get(tool, '')} |")
    if floor is not None:
        print(f"| **floor** ({' + '.join(floor_parts)}) | {floor:.3f} | | | "
              f"{floor / ours:.2f} | 1.00 | |" if ours else "")
    if "zorvel-cli -j 1" in wall and "zorvel-cli -j 2" in wall and ours is None:
        print(f"\n-j 2 is {wall['zorvel-cli -j 1'] / wall['zorvel-cli -j 2']:.2f} times as fast as -j 1 (medians).")
    loaded = sum(1 for rs in tools.values() for r in rs if not r[3])
    total = sum(len(rs) for rs in tools.values())
    print(f"\n{len(next(iter(tools.values())))} runs per tool; {loaded} of the group's {total} runs "
          "started while other processes kept the machine busy.")
