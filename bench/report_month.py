"""Writes what a monitor on one camera writes in DAYS days at one frame a
second: the events and states files of SPACES spaces, cars arriving more by
day than by night, one dark hour a night, for parking_report's benchmark.

  report_month.py FOLDER [--days DAYS] [--spaces SPACES] [--seed N]
"""
import argparse
import json
import math
import os
import random
from datetime import datetime, timedelta, timezone

parser = argparse.ArgumentParser()
parser.add_argument("folder")
parser.add_argument("--days", type=int, default=30)
parser.add_argument("--spaces", type=int, default=300)
parser.add_argument("--seed", type=int, default=1)
a = parser.parse_args()
random.seed(a.seed)
os.makedirs(a.folder, exist_ok=True)
start = datetime(2026, 11, 2, tzinfo=timezone.utc)  # a Monday


def iso(t):
    return (start + timedelta(seconds=t)).strftime("%Y-%m-%dT%H:%M:%S.000Z")


state = ["0"] * a.spaces  # "0" free, "1" occupied, "?" unknown
since = [0] * a.spaces
with open(os.path.join(a.folder, "camera.jsonl"), "w") as events, \
        open(os.path.join(a.folder, "camera.csv"), "w") as states:
    states.write("frame,time,position_s,free,occupied,unknown," +
                 ",".join(str(i + 1) for i in range(a.spaces)) + "\n")
    names = {"0": "free", "1": "occupied", "?": "unknown"}
    # Each space's first state, as the monitor's first frame gives them.
    for i in range(a.spaces):
        state[i] = "1" if random.random() < 0.15 else "0"
        events.write(json.dumps({"event": "change", "time": iso(0), "space": i + 1,
                                 "state": names[state[i]], "previous": None,
                                 "since": iso(0)}) + "\n")
    for t in range(a.days * 86400):
        hour = (t % 86400) / 3600
        dark = 2 <= hour < 3
        busy = 0.15 + 0.7 * math.exp(-((hour - 13) / 4) ** 2)
        changed = []
        if dark and state[0] != "?":
            events.write(json.dumps({"event": "frame_dark", "time": iso(t)}) + "\n")
            changed = [(i, "?") for i in range(a.spaces)]
        elif not dark and state[0] == "?":
            events.write(json.dumps({"event": "recovered", "time": iso(t), "condition": "frame_dark",
                                     "lasted_s": 3600.0}) + "\n")
            changed = [(i, "1" if random.random() < busy else "0") for i in range(a.spaces)]
        elif not dark:
            # About one change a space in two hours, toward the hour's fill.
            for i in random.sample(range(a.spaces), 1) if random.random() < a.spaces / 7200 else []:
                changed.append((i, "1" if random.random() < busy else "0"))
        for i, s in changed:
            if s == state[i]:
                continue
            events.write(json.dumps({"event": "change", "time": iso(t), "space": i + 1,
                                     "state": names[s], "previous": names[state[i]],
                                     "since": iso(t)}) + "\n")
            state[i], since[i] = s, t
        free, occupied = state.count("0"), state.count("1")
        states.write("%d,%s,%d.000,%d,%d,%d,%s\n" % (t, iso(t), t, free, occupied,
                                                     a.spaces - free - occupied, ",".join(state)))
