"""What the desktop benchmarks (bench/startup, bench/toggle) share: the window manager and a
window full of text behind everything, homes of a fresh and of a finished setup, the CPU
time of a process tree, and paired ratios."""
import contextlib
import os
import statistics
import subprocess
import tempfile
import time


@contextlib.contextmanager
def window_manager():
    """openbox and xcompmgr, so windows are managed and composited as on a desktop."""
    wm = [subprocess.Popen([p], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for p in ("openbox", "xcompmgr")]
    time.sleep(1)
    try:
        yield
    finally:
        for p in wm:
            p.terminate()
            p.wait(timeout=10)


@contextlib.contextmanager
def busy_window():
    """A full-screen window full of text, which the transparent overlay lies over."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as text:
        line = "the quick brown fox jumps over the lazy dog 0123456789 " * 4
        text.write("\n".join(f"{i:5} {line}" for i in range(120)))
        text.flush()
        window = subprocess.Popen(["xmessage", "-geometry", "1920x1080+0+0", "-file", text.name],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        try:
            yield
        finally:
            window.terminate()
            window.wait(timeout=10)


@contextlib.contextmanager
def fresh_setup():
    """The environment of a home that has never been set up: the page shows the setup wizard."""
    with tempfile.TemporaryDirectory() as config_home:
        yield {"XDG_CONFIG_HOME": config_home}


@contextlib.contextmanager
def finished_setup():
    """The environment of a home whose setup is finished: the page shows the overlay's panels."""
    with tempfile.TemporaryDirectory() as config_home:
        folder = os.path.join(config_home, "Harlix Meshlo V2")
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            f.write('{"onboarded": true}')
        yield {"XDG_CONFIG_HOME": config_home}


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def process_tree_cpu(pid):
    """User and system CPU-seconds of `pid` and of every process below it."""
    ticks = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def load_average():
    return "load average " + ", ".join(f"{v:.1f}" for v in os.getloadavg())


def paired(ours, floor):
    """The median of the ratios ours[i] / floor[i], with their range."""
    ratios = [a / b if b else float("inf") for a, b in zip(ours, floor)]
    return f"{statistics.median(ratios):.2f}x (range {min(ratios):.2f}-{max(ratios):.2f})"
