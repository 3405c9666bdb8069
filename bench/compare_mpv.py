#!/usr/bin/env python3
"""Tesserine side by side with mpv on the same display, files and machine.

    bash tools/with-display.sh python3 bench/compare_mpv.py [--rounds N] [--binary PATH]

Installs mpv when it is missing (Debian package). Makes its fixtures with the
ffmpeg tool, then runs both programs alternately (A B A B ...) and prints the
medians and their ratios as a table:
  - CPU seconds while showing one still picture for 5 s;
  - time to the first picture on screen and peak memory, 8192 x 4096 and
    16384 x 8192 JPEG panoramas (and Tesserine's longest frame interval while
    the larger one loads);
  - CPU seconds per video second and the share of pictures shown, 3840 x 2160
    H.264 at 30 fps and 1920 x 1080 H.264 at 60 fps.
mpv draws with its GPU renderer on the same Mesa software OpenGL (--gpu-sw).
Tesserine runs with settings of its own (no safety notice, no controller).
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

VIDEO_SECONDS = 8


def sh(args, **kw):
    return subprocess.run(args, check=True, **kw)


def ensure_mpv():
    if shutil.which("mpv"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print("installing mpv ...", file=sys.stderr)
    sh(sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends", "mpv"], stdout=subprocess.DEVNULL)


def make_fixtures(folder):
    f = {}

    def ff(name, *args):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            sh(["ffmpeg", "-v", "error", "-y", *args, path])
        f[name] = path

    ff("still.jpg", "-f", "lavfi", "-i", "testsrc2=s=4096x2048", "-frames:v", "1", "-q:v", "3")
    ff("pano8k.jpg", "-f", "lavfi", "-i", "testsrc2=s=8192x4096", "-frames:v", "1", "-q:v", "3")
    ff("pano16k.jpg", "-f", "lavfi", "-i", "testsrc2=s=16384x8192", "-frames:v", "1", "-q:v", "3")
    for name, size, rate in (("uhd30.mp4", "3840x2160", 30), ("fhd60.mp4", "1920x1080", 60)):
        ff(name, "-f", "lavfi", "-i", f"testsrc2=s={size}:r={rate}:d={VIDEO_SECONDS}", "-c:v", "libx264",
           "-preset", "veryfast", "-pix_fmt", "yuv420p")
    return f


class Run:
    def __init__(self, cpu, rss_mb, out, err, started):
        self.cpu, self.rss_mb, self.out, self.err, self.started = cpu, rss_mb, out, err, started


def run(args, env=None, timeout=120):
    """Runs one program to its end; CPU (user + system) and peak memory of it."""
    started = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen(args, stdout=out, stderr=err, env=env)
        deadline = started + timeout
        while True:
            pid, status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                p.kill()
                pid, status, usage = os.wait4(p.pid, 0)
                break
            time.sleep(0.02)
        out.seek(0)
        err.seek(0)
        return Run(usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, out.read().decode(errors="replace"),
                   err.read().decode(errors="replace"), started)


class Tesserine:
    name = "Tesserine"

    def __init__(self, binary, folder):
        self.binary = binary
        self.env = dict(os.environ)
        config = os.path.join(folder, "config")
        os.makedirs(os.path.join(config, "Ambrel"), exist_ok=True)
        with open(os.path.join(config, "Ambrel", "Tesserine.conf"), "w") as s:
            s.write("[global]\nshowhsw=false\ngamepad=false\n")
        self.env["XDG_CONFIG_HOME"] = config
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env["XDG_RUNTIME_DIR"] = runtime

    def show(self, path, seconds):
        r = run([self.binary, "--view", path, "--quit-after", str(seconds), "--stats"], self.env)
        m = re.search(r"first picture: layer 1, \d+ ms after the view opened \(monotonic clock ([0-9.]+) s\)", r.out)
        first = float(m.group(1)) - r.started if m else None
        total = re.search(r"stats total: .*?max ([0-9.]+) ms; layer 1: (\d+) received, (\d+) shown", r.out)
        shown = int(total.group(3)) if total else 0
        worst = float(total.group(1)) if total else None
        return r, first, shown, worst


class Mpv:
    name = "mpv"

    def __init__(self, folder):
        self.script = os.path.join(folder, "drops.lua")
        with open(self.script, "w") as s:
            s.write('mp.register_event("shutdown", function()\n'
                    '  print("drops: " .. (mp.get_property("frame-drop-count") or "0") .. " "\n'
                    '        .. (mp.get_property("vo-drop-frame-count") or "0"))\nend)\n')

    def show(self, path, seconds, video=False):
        args = ["mpv", "--no-config", "--vo=gpu", "--gpu-sw=yes", "--hwdec=no", "--msg-time", "--msg-level=all=v",
                "--script=" + self.script, "--ao=null"]
        if not video:
            args += ["--image-display-duration=%g" % seconds]
        r = run(args + [path])
        text = r.out + r.err
        m = re.search(r"\[\s*([0-9.]+)\] \[cplayer\] first video frame after restart shown", text)
        first = float(m.group(1)) if m else None
        d = re.search(r"drops: (\d+) (\d+)", text)
        dropped = int(d.group(1)) + int(d.group(2)) if d else None
        return r, first, dropped, None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(v, unit=""):
    return "n/a" if v is None else ("%.2f%s" % (v, unit))


def ratio(a, b):
    return "n/a" if a is None or b in (None, 0) else "%.2f x" % (a / b)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--binary", default=os.path.join("build", "dev", "tesserine"))
    parser.add_argument("--fixtures", default=os.path.join(tempfile.gettempdir(), "tesserine-vs-mpv"))
    a = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under tools/with-display.sh")
    ensure_mpv()
    os.makedirs(a.fixtures, exist_ok=True)
    f = make_fixtures(a.fixtures)
    work = tempfile.mkdtemp(prefix="tesserine-bench-")
    t, m = Tesserine(os.path.abspath(a.binary), work), Mpv(work)
    rows = []

    def alternate(measure):
        got = {t.name: [], m.name: []}
        for _ in range(a.rounds):
            for prog in (t, m):
                got[prog.name].append(measure(prog))
        return got

    still = alternate(lambda p: p.show(f["still.jpg"], 5)[0].cpu)
    rows.append(("CPU s, still picture shown 5 s", median(still[t.name]), median(still[m.name]), "s"))
    for name in ("pano8k.jpg", "pano16k.jpg"):
        runs = alternate(lambda p: p.show(f[name], 12))
        label = "8192 x 4096" if name == "pano8k.jpg" else "16384 x 8192"
        rows.append(("time to first picture, %s JPEG" % label, median([x[1] for x in runs[t.name]]),
                     median([x[1] for x in runs[m.name]]), "s"))
        rows.append(("peak memory MB, %s JPEG" % label, median([x[0].rss_mb for x in runs[t.name]]),
                     median([x[0].rss_mb for x in runs[m.name]]), ""))
        if name == "pano16k.jpg":
            rows.append(("longest frame interval while it loads (ms)", median([x[3] for x in runs[t.name]]),
                         None, ""))
    for name, rate in (("uhd30.mp4", 30), ("fhd60.mp4", 60)):
        frames = VIDEO_SECONDS * rate

        def measure(p):
            if p is t:
                r, _, shown, _ = p.show(f[name], VIDEO_SECONDS + 1)
                return r.cpu / VIDEO_SECONDS, shown / frames
            r, _, dropped, _ = p.show(f[name], VIDEO_SECONDS, video=True)
            return r.cpu / VIDEO_SECONDS, None if dropped is None else (frames - dropped) / frames

        runs = alternate(measure)
        label = "3840 x 2160 30 fps" if rate == 30 else "1920 x 1080 60 fps"
        rows.append(("CPU s per video second, %s" % label, median([x[0] for x in runs[t.name]]),
                     median([x[0] for x in runs[m.name]]), "s"))
        rows.append(("share of pictures shown, %s" % label, median([x[1] for x in runs[t.name]]),
                     median([x[1] for x in runs[m.name]]), ""))

    print("| measure | Tesserine | mpv | ratio |")
    print("|---|---|---|---|")
    for label, tv, mv, unit in rows:
        print("| %s | %s | %s | %s |" % (label, fmt(tv), fmt(mv), ratio(tv, mv)))
    print("(medians of %d alternating runs each; %s)" % (a.rounds, os.uname().machine))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
