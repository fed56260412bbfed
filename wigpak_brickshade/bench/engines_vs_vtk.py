#!/usr/bin/python3
"""The shader engines beside a VTK GPU ray cast on Mesa llvmpipe, one thread.

The engine benchmark writes its 256^3 volume and its transfer function; this
script renders the same volume with the same table at 512 x 512 through
vtkGPUVolumeRayCastMapper (the render widget's camera: perspective 45
degrees, eye at 600, the volume turned by 315 degrees about x and then about
z; one sample per voxel), shading on for the lighting engine's row and off
for the plain row. Pairs alternate: one run of the engine benchmark, then one
run of the VTK peer, each in its own xvfb-run with LP_NUM_THREADS=1 and
LIBGL_ALWAYS_SOFTWARE=1; each side times full frames after a warm-up frame and
reports the median of its rounds. Prints, per pair, the frame times and at the
end min / median / max of the ratios
  3D_T_CG_LIGHTING lit level 0 / VTK shaded,
  3D_T_CG level 0 / VTK unshaded,
  3D_T_CG level 0 / the engine benchmark's plain GLSL ray caster,
and writes engines_vs_vtk.png: the lit engine, VTK shaded, the plain engine,
VTK unshaded, side by side.
With --memory, each row is drawn alone in its own process (the engine
benchmark with ENGINES_BENCH_ONLY=<row> builds and warms up only that row's
engine; the peer with "shaded" or "unshaded" renders only that row), under
/usr/bin/time -f %M in xvfb-run with the same environment, and the pairs
alternate ours, peer. Prints per pair the peak resident sizes and at the end
min / median / max of ours / peer peak for
  3D_T_CG_LIGHTING lit level 0 / VTK shaded,
  3D_T_CG level 0 / VTK unshaded,
  ray caster (full frame) / VTK unshaded,
with the medians in MB.
Usage: engines_vs_vtk.py <bin dir> [pairs] [rounds]
       engines_vs_vtk.py --memory <bin dir> [pairs] [rounds]
       engines_vs_vtk.py --peer <volume.raw> <table.raw> <rounds> <out prefix> [shaded|unshaded]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

N, SIZE = 256, 512


def environment():
    env = dict(os.environ)
    env.update(LP_NUM_THREADS="1", LIBGL_ALWAYS_SOFTWARE="1", OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
    return env


def xvfb(command):
    return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + command, capture_output=True,
                          text=True, check=True, env=environment()).stdout


def peer(volume_path, table_path, rounds, prefix, only=None):
    """Renders in this process: prints one line per row with the median ms;
    with only ("shaded" or "unshaded") that row alone."""
    import numpy as np
    import vtk
    from vtk.util import numpy_support

    volume = np.fromfile(volume_path, np.uint8)
    table = np.fromfile(table_path, np.uint8).reshape(256, 4)  # B, G, R, A per entry
    image = vtk.vtkImageData()
    image.SetDimensions(N, N, N)
    # Voxel i has its centre at i + 0.5 - N / 2, as in the engines' box.
    image.SetOrigin(-N / 2 + 0.5, -N / 2 + 0.5, -N / 2 + 0.5)
    image.SetSpacing(1, 1, 1)
    scalars = numpy_support.numpy_to_vtk(volume, deep=True, array_type=vtk.VTK_UNSIGNED_CHAR)
    image.GetPointData().SetScalars(scalars)

    colour = vtk.vtkColorTransferFunction()
    opacity = vtk.vtkPiecewiseFunction()
    for i in range(256):
        b, g, r, a = (int(x) for x in table[i])
        colour.AddRGBPoint(i, r / 255.0, g / 255.0, b / 255.0)
        opacity.AddPoint(i, a / 255.0)
    prop = vtk.vtkVolumeProperty()
    prop.SetColor(colour)
    prop.SetScalarOpacity(opacity)
    prop.SetScalarOpacityUnitDistance(1.0)
    prop.SetInterpolationTypeToLinear()

    mapper = vtk.vtkGPUVolumeRayCastMapper()
    mapper.SetInputData(image)
    mapper.SetAutoAdjustSampleDistances(0)
    mapper.SetSampleDistance(1.0)
    mapper.SetImageSampleDistance(1.0)
    mapper.SetBlendModeToComposite()
    actor = vtk.vtkVolume()
    actor.SetMapper(mapper)
    actor.SetProperty(prop)
    # glRotatef(315, 1, 0, 0) then glRotatef(315, 0, 0, 1): x first, z applied to the vertex first.
    transform = vtk.vtkTransform()
    transform.PostMultiply()
    transform.RotateZ(315)
    transform.RotateX(315)
    actor.SetUserTransform(transform)

    renderer = vtk.vtkRenderer()
    renderer.SetBackground(0, 0, 0)
    renderer.AddVolume(actor)
    camera = renderer.GetActiveCamera()
    camera.SetPosition(0, 0, 600)
    camera.SetFocalPoint(0, 0, 0)
    camera.SetViewUp(0, 1, 0)
    camera.SetViewAngle(45)
    renderer.ResetCameraClippingRange()
    camera.SetClippingRange(1, 1000)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(SIZE, SIZE)
    window.AddRenderer(renderer)

    def frame():
        window.Render()
        window.WaitForCompletion()

    if only is None:
        frame()
        print("renderer: %s" % window.ReportCapabilities().split("OpenGL renderer string:")[-1].splitlines()[0].strip())
    for name, shade in (("VTK shaded", True), ("VTK unshaded", False)):
        if only is not None and only != ("shaded" if shade else "unshaded"):
            continue
        prop.SetShade(1 if shade else 0)
        frame()  # warm-up: shader build, texture upload
        frame()
        times = []
        for _ in range(rounds):
            t0 = time.perf_counter()
            frame()
            times.append(1000 * (time.perf_counter() - t0))
        grab = vtk.vtkWindowToImageFilter()
        grab.SetInput(window)
        grab.ReadFrontBufferOff()
        grab.Update()
        writer = vtk.vtkPNGWriter()
        writer.SetFileName("%s_%s.png" % (prefix, "shaded" if shade else "unshaded"))
        writer.SetInputConnection(grab.GetOutputPort())
        writer.Write()
        print("%-40s %10.1f %10.1f %10.1f" % (name, min(times), statistics.median(times), max(times)))


def rows(text):
    out = {}
    for line in text.splitlines():
        m = re.match(r"(.+?)\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s*$", line)
        if m:
            out[m.group(1).strip()] = float(m.group(3))
    return out


def side_by_side(paths, target):
    from PIL import Image
    frames = [Image.open(p).convert("RGB").resize((SIZE, SIZE)) for p in paths]
    strip = Image.new("RGB", (SIZE * len(frames), SIZE))
    for i, f in enumerate(frames):
        strip.paste(f, (i * SIZE, 0))
    strip.save(target)


def peak_kb(command, extra_env=None):
    """Runs command in its own xvfb-run under /usr/bin/time -f %M; returns
    the peak resident size in kB and the command's output."""
    env = environment()
    env.update(extra_env or {})
    done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/time", "-f", "PEAK_KB %M"]
                          + command, capture_output=True, text=True, check=True, env=env)
    m = re.findall(r"^PEAK_KB (\d+)$", done.stderr, re.M)
    if not m:
        raise RuntimeError("no peak from /usr/bin/time: " + done.stderr[-500:])
    return int(m[-1]), done.stdout


def memory(bindir, pairs, rounds):
    work = tempfile.mkdtemp(prefix="engines_vs_vtk_memory_")
    bench = bindir + "/bench_wigpak_brickshade_EnginesBench"
    script = os.path.abspath(__file__)
    rows_vs = [("3D_T_CG_LIGHTING lit level 0", "shaded"), ("3D_T_CG level 0", "unshaded"),
               ("ray caster (full frame)", "unshaded")]
    ours = {row: [] for row, _ in rows_vs}
    theirs = {row: [] for row, _ in rows_vs}
    # The inputs of the peer, written by a first run of ours.
    peak_kb([bench, "single", "1", work], {"ENGINES_BENCH_ONLY": rows_vs[0][0]})
    for p in range(pairs):
        line = []
        for row, kind in rows_vs:
            a, _ = peak_kb([bench, "single", rounds, work], {"ENGINES_BENCH_ONLY": row})
            b, _ = peak_kb([sys.executable, script, "--peer", work + "/volume.raw", work + "/table.raw", rounds,
                            work + "/vtk", kind])
            ours[row].append(a)
            theirs[row].append(b)
            line.append("%s %.0f MB / VTK %s %.0f MB" % (row, a / 1024, kind, b / 1024))
        print("pair %d: %s" % (p + 1, "; ".join(line)), flush=True)
    print("%-52s %7s %7s %7s %10s %10s" % ("peak memory ours / peer (goal <= 1.5)", "min", "median", "max",
                                             "ours MB", "peer MB"))
    for row, kind in rows_vs:
        q = [a / b for a, b in zip(ours[row], theirs[row])]
        med = statistics.median(q)
        print("%-52s %7.3f %7.3f %7.3f %10.0f %10.0f%s" % (
            row + " / VTK " + kind, min(q), med, max(q), statistics.median(ours[row]) / 1024,
            statistics.median(theirs[row]) / 1024, "  met" if med <= 1.5 else "  MISSED"))


def main():
    if sys.argv[1] == "--peer":
        peer(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6] if len(sys.argv) > 6 else None)
        return
    if sys.argv[1] == "--memory":
        memory(os.path.abspath(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 3,
               sys.argv[4] if len(sys.argv) > 4 else "3")
        return
    bindir = os.path.abspath(sys.argv[1])
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rounds = sys.argv[3] if len(sys.argv) > 3 else "3"
    work = tempfile.mkdtemp(prefix="engines_vs_vtk_")
    ratios = {"lit level 0 / VTK shaded": [], "level 0 / VTK unshaded": [], "level 0 / plain GLSL ray caster": [],
              "lit level 0 / plain GLSL ray caster": []}
    for p in range(pairs):
        ours = rows(xvfb([bindir + "/bench_wigpak_brickshade_EnginesBench", "single", rounds, work]))
        theirs = rows(xvfb([sys.executable, os.path.abspath(__file__), "--peer", work + "/volume.raw",
                            work + "/table.raw", rounds, work + "/vtk"]))
        lit, plain = ours["3D_T_CG_LIGHTING lit level 0"], ours["3D_T_CG level 0"]
        ray = ours["ray caster (full frame)"]
        ratios["lit level 0 / VTK shaded"].append(lit / theirs["VTK shaded"])
        ratios["level 0 / VTK unshaded"].append(plain / theirs["VTK unshaded"])
        ratios["level 0 / plain GLSL ray caster"].append(plain / ray)
        ratios["lit level 0 / plain GLSL ray caster"].append(lit / ray)
        print("pair %d: lit %.1f ms, VTK shaded %.1f ms, level 0 %.1f ms, VTK unshaded %.1f ms, ray caster %.1f ms"
              % (p + 1, lit, theirs["VTK shaded"], plain, theirs["VTK unshaded"], ray), flush=True)
    for name, values in ratios.items():
        print("%-40s min %.3f median %.3f max %.3f" % (name, min(values), statistics.median(values), max(values)))
    side_by_side([work + "/lit.png", work + "/vtk_shaded.png", work + "/level0.png", work + "/vtk_unshaded.png"],
                 "engines_vs_vtk.png")
    print("frames: engines_vs_vtk.png (lit engine, VTK shaded, 3D_T_CG level 0, VTK unshaded); inputs in " + work)


if __name__ == "__main__":
    main()
