#!/usr/bin/env python3
"""The volume view's response to a drag beside the engine benchmark's ray caster.

Runs the engine benchmark (its single-pass GLSL ray caster at 512 x 512 on the
same 256^3 volume) and the render-widget benchmark alternately, each under its
own xvfb-run, and prints min / median / max over the runs of
  first frame after a drag / ray caster frame,
  level-0 frame after a drag / ray caster frame,
  first frame / direct frame (the goal: at most 0.5).
Usage: render_widget_vs_raycaster.py <bin dir> [runs] [default]
"""
import re
import statistics
import subprocess
import sys


def run(binary, threads):
    out = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", binary, threads, "3"],
                         capture_output=True, text=True, check=True).stdout
    rows = {}
    for line in out.splitlines():
        m = re.match(r"(.+?)\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)", line)
        if m:
            rows[m.group(1).strip()] = float(m.group(3))  # the median of the binary's rounds
    return rows


def main():
    bindir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    threads = sys.argv[3] if len(sys.argv) > 3 else "single"
    ratios = {"first frame / ray caster": [], "level-0 frame / ray caster": [], "first / direct frame": []}
    for _ in range(runs):
        engines = run(bindir + "/bench_wigpak_brickshade_EnginesBench", threads)
        widget = run(bindir + "/bench_wigpak_brickshade_RenderWidgetBench", threads)
        ray = engines["ray caster (full frame)"]
        ratios["first frame / ray caster"].append(widget["progressive: drag to first frame"] / ray)
        ratios["level-0 frame / ray caster"].append(widget["progressive: drag to level-0 frame"] / ray)
        ratios["first / direct frame"].append(widget["progressive: drag to first frame"] / widget["direct: drag to frame"])
        print("ray caster %.1f ms, first %.1f ms, level 0 %.1f ms, direct %.1f ms" % (
            ray, widget["progressive: drag to first frame"], widget["progressive: drag to level-0 frame"],
            widget["direct: drag to frame"]))
    for name, values in ratios.items():
        print("%-30s min %.3f median %.3f max %.3f" % (name, min(values), statistics.median(values), max(values)))


if __name__ == "__main__":
    main()
