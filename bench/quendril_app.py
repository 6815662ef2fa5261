"""What the benchmarks of the real executable share: a desktop of its own, a throwaway test run,
the running application with its probe lines timed as they arrive, keys sent through the X
server, and the figures made of the samples.
"""
import ctypes, os, queue, re, statistics, subprocess, sys, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = re.compile(r"PERF (.+?) ([\d.]+) ms$")


def enter_own_desktop(script):
    """Runs `script` again on a desktop of its own (Xvfb, openbox, a private bus), once."""
    if not os.environ.get("QUENDRIL_IN_PRIVATE_SESSION"):
        desktop = os.path.join(HERE, "..", "tests", "support", "with-desktop")
        os.execv(desktop, [desktop, sys.executable, os.path.abspath(script)] + sys.argv[1:])


def executable(build):
    return os.path.join(os.path.abspath(build), "QuendrilPad", "quendril-pad")


def test_env(root):
    """The environment of a test run in `root` with the probes written to standard error."""
    return dict(os.environ, QUENDRIL_APP_SUPPORT=f"{root}/support",
                QUENDRIL_NOTES_FOLDER=f"{root}/notes", QUENDRIL_PERF="1", QUENDRIL_LOG="stderr")


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


class App:
    """The running executable; every line of its standard error is kept with the moment it
    arrived (time.monotonic), so a probe line can be timed from outside too."""

    def __init__(self, exe, env, args=()):
        self.process = subprocess.Popen([exe, *args], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.exe, self.pid = exe, self.process.pid
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            at = time.monotonic()
            self.seen.append(line)
            self.lines.put((at, line.rstrip("\n")))
        self.lines.put((time.monotonic(), None))

    def drain(self):
        while not self.lines.empty():
            self.lines.get()

    def next_line(self, timeout):
        """(arrival, line) or None once `timeout` seconds pass or the process has ended."""
        try:
            at, line = self.lines.get(timeout=max(0.0, timeout))
        except queue.Empty:
            return None
        if line is None:
            self.lines.put((at, None))
            return None
        return at, line

    def wait_probe(self, name, timeout=10.0):
        """(arrival, probe ms) of the next probe line `name`, or None after `timeout` s."""
        deadline = time.monotonic() + timeout
        while True:
            got = self.next_line(deadline - time.monotonic())
            if got is None:
                return None
            m = PROBE.search(got[1])
            if m and m.group(1) == name:
                return got[0], float(m.group(2))

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wait_idle(self, share=0.05, window=1.0, timeout=90.0):
        """Waits until the process used under `share` of a core over `window` seconds (the
        loader and Scintilla's background wrapping done); returns the seconds waited."""
        began = time.monotonic()
        while time.monotonic() - began < timeout:
            before = self.cpu_seconds()
            time.sleep(window)
            if self.cpu_seconds() - before < share * window:
                break
        return time.monotonic() - began

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def main_window(app):
    return run("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.pid),
               "--name", "Quendril Pad").stdout.split()[0]


def hide_behind_other_app(app):
    """Closes the main window (the application keeps running) and puts another application's
    window in front; returns that application and its window."""
    window = main_window(app)
    run("xdotool", "windowactivate", "--sync", window)
    run("xdotool", "key", "alt+F4")
    other = subprocess.Popen(["xmessage", "in front"], stderr=subprocess.DEVNULL)
    front = run("xdotool", "search", "--sync", "--onlyvisible", "--class",
                "Xmessage").stdout.split()[0]
    return other, front


def from_other_app(app, front, start_it, probe, dismiss):
    """With the other application active, times `start_it` to the probe line: (outside ms,
    probe ms). `dismiss` then puts things back as they were."""
    run("xdotool", "windowactivate", "--sync", front)
    time.sleep(0.3)
    app.drain()
    began = time.monotonic()
    start_it()
    got = app.wait_probe(probe)
    if got is None:
        sys.exit(f"no {probe} line: " + "".join(app.seen[-5:]))
    time.sleep(0.2)
    dismiss()
    time.sleep(0.3)
    return (got[0] - began) * 1000, got[1]


def p99(samples):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def figure(samples):
    """'median M / p99 P / max X ms (n N)' of samples in ms."""
    if not samples:
        return "no samples"
    return (f"median {statistics.median(samples):.1f} / p99 {p99(samples):.1f} / "
            f"max {max(samples):.1f} ms (n {len(samples)})")


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Keys:
    """Keys sent through the X server with XTest, as a keyboard would; no window is named, so
    modifiers are pressed and released like any key. Each send returns the moment (monotonic)
    just before the events leave for the server."""

    MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("no X display")

    def _code(self, name):
        name = {" ": "space", "\n": "Return"}.get(name, self.MODIFIERS.get(name, name))
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        if not code:
            sys.exit(f"no key for {name!r}")
        return code

    def combo(self, text):
        """Presses a combination such as 'ctrl+n' or 'Return' and lets it go."""
        codes = [self._code(part) for part in text.split("+")]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        sent = time.monotonic()
        self.x11.XFlush(self.display)
        return sent

    def type(self, text, delay=0.03):
        for char in text:
            self.combo(char)
            time.sleep(delay)
        self.x11.XSync(self.display, 0)
