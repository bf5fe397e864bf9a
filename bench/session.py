"""What the desktop benchmarks (bench/startup, bench/toggle) share: the window manager and a
window full of text behind everything, homes of a fresh and of a finished setup, the CPU
time and the memory of a process tree, and paired ratios."""
import contextlib
import os
import statistics
import subprocess
import tempfile
import time


def screen_size():
    """The benches' screen, MESHLO_BENCH_SCREEN (WIDTHxHEIGHT), 1920x1080 unless it says."""
    return os.environ.get("MESHLO_BENCH_SCREEN", "1920x1080")


@contextlib.contextmanager
def screen():
    """A display of its own, of screen_size(), for everything started inside (the test
    session's display is smaller than a desktop's)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen_size()}x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        display = announced.readline().strip()
    previous = os.environ.get("DISPLAY")
    try:
        if not display:
            raise RuntimeError(f"Xvfb did not start a {screen_size()} screen")
        os.environ["DISPLAY"] = f":{display}"
        yield
    finally:
        if previous is not None:
            os.environ["DISPLAY"] = previous
        xvfb.terminate()
        xvfb.wait(timeout=10)


@contextlib.contextmanager
def desktop():
    """The benches' desktop: its own screen, managed and composited, a window of text behind."""
    with screen(), window_manager(), busy_window():
        yield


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
        window = subprocess.Popen(["xmessage", "-geometry", f"{screen_size()}+0+0", "-file", text.name],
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
    """The environment of a home whose setup is finished: the page shows the overlay's panels.
    MESHLO_BENCH_SETTINGS, when set, is its settings.json instead (to see what a panel costs,
    say, with it hidden)."""
    with tempfile.TemporaryDirectory() as config_home:
        folder = os.path.join(config_home, "Harlix Meshlo V2")
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            f.write(os.environ.get("MESHLO_BENCH_SETTINGS") or '{"onboarded": true}')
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
    return sum(process_tree_cpu_by_kind(pid).values())


def process_tree_cpu_by_kind(root):
    """User and system CPU-seconds of the process tree under `root`, by kind of process
    (kind_of)."""
    ticks = {}
    for p in descendants(root):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            kind = kind_of(p, root)
            ticks[kind] = ticks.get(kind, 0) + int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return {kind: t / os.sysconf("SC_CLK_TCK") for kind, t in ticks.items()}


PROCESS_KINDS = ("ui", "web", "network")
SMAPS_FIELDS = {"Pss:": "pss", "Pss_Anon:": "anon", "Pss_File:": "file", "Pss_Shmem:": "shmem"}


def kind_of(pid, root):
    if pid == root:
        return "ui"
    try:
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return "other"
    if comm.startswith("WebKitWebProc"):
        return "web"
    return "network" if comm.startswith("WebKitNetwork") else "other"


def pss_mib(root):
    """PSS in MiB of the process tree under `root`, by kind of process and in all: the whole
    PSS under "pss" and its anonymous, file-backed and shared-memory parts."""
    by_kind = {}
    for p in descendants(root):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                fields = {SMAPS_FIELDS[k]: int(v) / 1024 for k, v, *_ in (line.split() for line in f)
                          if k in SMAPS_FIELDS}
        except OSError:
            continue
        sums = by_kind.setdefault(kind_of(p, root), dict.fromkeys(SMAPS_FIELDS.values(), 0.0))
        for name, mib in fields.items():
            sums[name] += mib
    by_kind["all"] = {name: sum(k[name] for k in by_kind.values()) for name in SMAPS_FIELDS.values()}
    return by_kind


def own_memory(memory):
    """Anonymous and shared memory of a pss_mib() reading: what the processes hold themselves.
    File-backed PSS falls as other processes on the machine map the same libraries."""
    return memory["all"]["anon"] + memory["all"]["shmem"]


def print_memory(rows):
    """One line per (name, readings, floor readings): the medians of anonymous + shared memory
    by process and in all, of the whole PSS, and each of ours against the floor read next to
    it, as the median of the paired ratios with their range."""
    def median_of(readings, kind, measure):
        return statistics.median(measure(r.get(kind, {})) for r in readings)

    def anon_shmem(parts):
        return parts.get("anon", 0) + parts.get("shmem", 0)

    print("memory once idle, MiB (median): anon+shmem by process" + " " * 20 + "PSS   anon+shmem, PSS: run by run to the floor")
    print(" " * 30 + "".join(f"{k:>9}" for k in (*PROCESS_KINDS, "all")) + f"{'all':>9}")
    for name, readings, floors in rows:
        values = [median_of(readings, k, anon_shmem) for k in (*PROCESS_KINDS, "all")]
        pss = median_of(readings, "all", lambda parts: parts["pss"])
        ratios = ""
        if floors is not None:
            ratios = (f"   {paired([own_memory(r) for r in readings], [own_memory(f) for f in floors])}, "
                      f"{paired([r['all']['pss'] for r in readings], [f['all']['pss'] for f in floors])}")
        print(f"  {name:28}" + "".join(f"{v:9.1f}" for v in values) + f"{pss:9.1f}{ratios}")


def load_average():
    return "load average " + ", ".join(f"{v:.1f}" for v in os.getloadavg())


def paired(ours, floor):
    """The median of the ratios ours[i] / floor[i], with their range."""
    ratios = [a / b if b else float("inf") for a, b in zip(ours, floor)]
    return f"{statistics.median(ratios):.2f}x (range {min(ratios):.2f}-{max(ratios):.2f})"
