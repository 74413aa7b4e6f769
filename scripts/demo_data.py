#!/usr/bin/env python3
"""Writes demo projects for a first look at Varnel.

    python3 scripts/demo_data.py --fixtures [folder]

writes demo/fixtures (or the folder given): a few projects whose task files
show the statuses, a running task, a goal with its members, blockers, links
between tasks, recently closed tasks and an archive. An existing folder is
replaced.

The dates are fixed, so that the snapshot test, which pins the clock to
2026-12-14 15:00 UTC, draws the same pictures every time.
"""
import json
import os
import shutil
import sys


def task(folder, number, slug, fields, body):
    fields = dict({"id": number}, **fields)
    header = json.dumps(fields, indent=2)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "%04d-%s.md" % (number, slug)), "w") as f:
        f.write("---\n%s\n---\n%s" % (header, body))


def harbor(root):
    tasks = os.path.join(root, "harbor", "docs", "tasks")
    task(tasks, 1, "set-up-the-build", {"title": "Set up the build", "status": "done", "hardness": "easy",
         "area": "build", "created": "2026-11-02", "finished": "2026-11-03"},
         "## Outcome\n\nOne command builds everything.\n")
    task(tasks, 2, "parse-the-config", {"title": "Parse the config file", "status": "in-progress",
         "hardness": "medium", "area": "core", "tags": ["config"], "created": "2026-11-04",
         "started": "2026-12-10", "running": "2026-12-14T13:20:00Z", "branch": "config-parser"},
         "## Outcome\n\nThe config file is read strictly; see [the build](0001-set-up-the-build.md).\n")
    task(tasks, 3, "retry-failed-uploads", {"title": "Retry failed uploads", "status": "ready", "hardness": "hard",
         "area": "network", "blocked_by": [2], "created": "2026-11-05"},
         "## Outcome\n\nA failed upload is retried three times with a growing pause.\n")
    task(tasks, 4, "dark-theme", {"title": "Add a dark theme", "status": "proposed", "hardness": "easy",
         "area": "ui", "tags": ["look"], "created": "2026-11-06"},
         "## Outcome\n\nThe app follows the system's dark mode.\n")
    task(tasks, 5, "offline-mode", {"title": "Offline mode", "status": "ready", "hardness": "hard",
         "area": "core", "created": "2026-11-07"},
         "## Outcome\n\nEverything but uploads works without a network.\n")
    goal = os.path.join(tasks, "0005-offline-mode")
    task(goal, 6, "cache-reads", {"title": "Cache every read", "status": "ready", "hardness": "medium",
         "created": "2026-11-08"}, "## Outcome\n\nReads come from the cache when offline.\n")
    task(goal, 7, "queue-writes", {"title": "Queue writes while offline", "status": "proposed",
         "hardness": "medium", "blocked_by": [6], "created": "2026-11-08"},
         "## Outcome\n\nWrites wait in a queue and go out once online.\n")
    task(goal, 9, "detect-the-network", {"title": "Detect when the network comes back", "status": "done",
         "hardness": "easy", "created": "2026-11-08", "finished": "2026-12-12"},
         "## Outcome\n\nThe app notices within a second that it is online again.\n")
    task(tasks, 10, "sync-over-bluetooth", {"title": "Sync over Bluetooth", "status": "canceled", "area": "network",
         "reason": "Too few users asked for it.", "created": "2026-10-20", "finished": "2026-11-10"},
         "## Outcome\n\nTwo devices nearby sync without a network.\n")
    task(os.path.join(tasks, "archive"), 8, "old-logo", {"title": "Draw the old logo", "status": "done",
         "created": "2026-10-01", "finished": "2026-10-02"}, "Archived.\n")


def lantern(root):
    tasks = os.path.join(root, "lantern", "docs", "tasks")
    os.makedirs(tasks, exist_ok=True)
    with open(os.path.join(tasks, "tasks.json"), "w") as f:
        json.dump({"statuses": ["idea", "ready", "in-progress", "review", "done", "canceled"]}, f, indent=2)
    task(tasks, 1, "sketch-the-map", {"title": "Sketch the map screen", "status": "idea", "area": "ui",
         "created": "2026-12-01"}, "## Outcome\n\nA first sketch of the map screen.\n")
    task(tasks, 2, "load-tiles", {"title": "Load map tiles", "status": "review", "hardness": "medium",
         "area": "map", "created": "2026-12-02", "started": "2026-12-05"},
         "## Outcome\n\nTiles load in the background.\n")
    task(tasks, 3, "drop-old-api", {"title": "Drop the old API", "status": "canceled", "reason":
         "Still used by the mobile client.", "created": "2026-12-03", "finished": "2026-12-04"},
         "## Outcome\n\nThe old API is gone.\n")


def quill(root):
    tasks = os.path.join(root, "quill", "docs", "tasks")
    task(tasks, 1, "spell-check", {"title": "Spell-check as you type", "status": "ready", "hardness": "medium",
         "area": "editor", "created": "2026-12-06"}, "## Outcome\n\nMisspelt words are underlined.\n")
    task(tasks, 2, "word-count", {"title": "Show the word count", "status": "done", "hardness": "easy",
         "area": "editor", "created": "2026-12-06", "finished": "2026-12-08"},
         "## Outcome\n\nThe status bar shows the word count.\n")


def main(argv):
    if len(argv) < 2 or argv[1] != "--fixtures":
        sys.stderr.write(__doc__)
        return 2
    root = argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo",
                                                      "fixtures")
    if os.path.isdir(root):
        shutil.rmtree(root)
    for make in (harbor, lantern, quill):
        make(root)
    print("demo projects written to %s" % os.path.normpath(root))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
