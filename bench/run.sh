#!/usr/bin/env bash
# Builds the benchmark programs (bench preset: release, every endpoint on loopback port
# 8490) and measures Merchant Desk side by side with its references on this machine:
# start-up, start to login screen, a returning merchant's start to the first card's dashboard,
# sign-in, memory with the dashboard open, idle cost, the reachability probe, reading a 15 MiB
# reply, a list of 10,000 profiles and a day at the counter (twenty dashboards, five receipt
# pop-ups each). Prints a Markdown table (also kept in build/bench/results.md).
#
# MD_BENCH_RUNS sets the number of runs per figure (10); MD_BENCH_ONLY picks figures
# ("startup returning signin card memory idle probe reading grid counter", all by default). The measurements run
# in a network namespace of their own with nothing but loopback when the system allows it, under a
# virtual X display (Xvfb). Needs root or sudo for the packages it installs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench

if [ "${1:-}" != "--measure" ]; then
  # What building and running the app needs, and the bench-only packages: the virtual
  # display, the network namespace and the browser used as a reference.
  scripts/install-deps.sh xvfb chromium dbus iproute2 util-linux python3
  cmake --preset bench >/dev/null
  cmake --build --preset bench --parallel 2 --target merchant-desk md-bench-driver md-bench-bare-window \
    md-bench-bare-web md-bench-probe md-bench-server md-bench-bare-list md-bench-reading

  # Loopback only: a network namespace whose one interface is lo, when we may make one.
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n -- bash -c 'ip link set lo up && exec bash bench/run.sh --measure'
  fi
  echo "(no network namespace available: every target is loopback anyway)"
  exec bash bench/run.sh --measure
fi

display=:$((90 + RANDOM % 100))
# -noreset: a desktop's display server outlives the programs on it. By default Xvfb resets
# whenever its last client leaves, and forks a keymap compiler for the next one; that work
# lands in the middle of the next program's start (measured: up to 35 ms of waiting for the
# display between the Splash's first frame and the login screen's).
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
"$build/bench/md-bench-server" --port 8490 >/dev/null &
server=$!
trap 'kill "$server" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

# The engine's flags of every run that is not the shipped app, as the build wrote them.
export MD_BENCH_DISPLAY="$display" MD_BENCH_BUILD="$build" MD_BENCH_ENGINE_FLAGS="$(cat "$build/webengine-flags.txt")"
# A session bus, as on a desktop: without one every program would start a bus of its own.
dbus-run-session -- python3 - <<'PY'
import os, platform, shutil, signal, statistics, subprocess, tempfile, time, urllib.request, select

BUILD = os.environ["MD_BENCH_BUILD"]
RUNS = int(os.environ.get("MD_BENCH_RUNS", "10"))
ONLY = os.environ.get("MD_BENCH_ONLY", "startup returning signin card memory idle probe reading grid counter").split()
SITE = "http://127.0.0.1:8490"
PAGE = SITE + "/desktoplogin?lc-bench"
ROOT = os.geteuid() == 0
TICK = os.sysconf("SC_CLK_TCK")
ENGINE_FLAGS = os.environ["MD_BENCH_ENGINE_FLAGS"]
CHROMIUM = shutil.which("chromium")
scratch = tempfile.mkdtemp(prefix="md-bench-")

def prog(name):
    # The driver sits beside the app and its browser library.
    return os.path.join(BUILD, "src" if name == "md-bench-driver" else "bench", name)

APP = os.path.join(BUILD, "src", "merchant-desk")

def fresh_env(extra=None):
    """Nothing saved: a new home and XDG folders for each run; no session bus."""
    home = tempfile.mkdtemp(dir=scratch)
    env = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "DISPLAY": os.environ["MD_BENCH_DISPLAY"],
           "QT_QPA_PLATFORM": "xcb", "HOME": home, "XDG_CONFIG_HOME": home + "/config",
           "XDG_DATA_HOME": home + "/data", "XDG_CACHE_HOME": home + "/cache", "XDG_RUNTIME_DIR": home + "/run",
           "QTWEBENGINE_CHROMIUM_FLAGS": ENGINE_FLAGS}
    os.makedirs(home + "/run", mode=0o700)
    if ROOT:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    env.update(extra or {})
    return env

def backend():
    with urllib.request.urlopen(SITE + "/bench/backend", timeout=5) as reply:
        ns, hits = reply.read().decode().split()
    return int(ns), int(hits)

class Proc:
    def __init__(self, argv, env, marker=None):
        self.marker = marker
        self.p = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.buffer = b""

    def line(self, prefix, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                text = line.decode(errors="replace")
                if text.startswith(prefix):
                    return text.split()
            left = deadline - time.monotonic()
            if left <= 0 or self.p.poll() is not None and not select.select([self.p.stdout], [], [], 0)[0]:
                raise RuntimeError(f"{self.p.args[0]}: no '{prefix}' line")
            if select.select([self.p.stdout], [], [], left)[0]:
                chunk = os.read(self.p.stdout.fileno(), 65536)
                if chunk:
                    self.buffer += chunk
                elif self.p.poll() is None:
                    time.sleep(0.01)

    def send(self, command):
        self.p.stdin.write((command + "\n").encode())
        self.p.stdin.flush()

    def tree(self):
        """The process and all its descendants, plus (for chromium) whatever names its profile."""
        parents = {}
        named = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                parents.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
                if self.marker:
                    with open(f"/proc/{entry}/cmdline", "rb") as f:
                        if self.marker.encode() in f.read():
                            named.append(int(entry))
            except (OSError, ValueError):
                pass
        found, todo = set(), [self.p.pid] + named
        while todo:
            pid = todo.pop()
            if pid not in found:
                found.add(pid)
                todo.extend(parents.get(pid, []))
        return found

    def cpu(self):
        total = 0
        for pid in self.tree():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except OSError:
                pass
        return total / TICK

    def pss_mib(self):
        total = 0
        for pid in self.tree():
            try:
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    for row in f:
                        if row.startswith("Pss:"):
                            total += int(row.split()[1])
            except OSError:
                pass
        return total / 1024

    def stop(self):
        pids = self.tree()
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        try:
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            for pid in self.tree():
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            self.p.wait()
        time.sleep(0.2)

rows = []
def row(name, ours, ref, ref_name, unit, target, difference=False):
    m, r = statistics.median(ours), statistics.median(ref) if ref else None
    ratio = f"{m / r:.2f}" if r else "–"
    if difference:
        ratio = f"{m - r:+.2f} {unit}"
    def fmt(v):
        return f"{v:.{3 if unit == 's' else 2 if v < 10 else 1}f} {unit}"
    rows.append((name, fmt(m), f"{fmt(r)} ({ref_name})" if r is not None else ref_name, ratio, target))
    print(f"  {name}: {m:.3f} {unit} vs {ref_name} {r if r is not None else '-'}  ({len(ours)} runs)", flush=True)

def returning_merchant_env():
    """A merchant who signed in before: a saved MerchantID in the app's store."""
    env = fresh_env({"MD_BENCH_FIRST_FRAME": "1"})
    folder = os.path.join(env["XDG_DATA_HOME"], "MerchantDesk", "MerchantDesk")
    os.makedirs(folder)
    with open(os.path.join(folder, "store.json"), "w") as f:
        f.write('{"MerchantID": "bench-profiles", "Mobile": "5550100"}')
    return env

# 1, 2. Start-up: process start to the first paint of the Splash, of the login screen, and
# of the profiles screen for a returning merchant.
if "startup" in ONLY:
    print("start-up…", flush=True)
    bare, splash, login, profiles = [], [], [], []
    for _ in range(RUNS):
        start = time.monotonic_ns()
        p = Proc([prog("md-bench-bare-window")], fresh_env({"MD_BENCH_FIRST_FRAME": "1"}))
        bare.append((int(p.line("frame QWidget")[2]) - start) / 1e6)
        p.stop()
        start = time.monotonic_ns()
        p = Proc([APP], fresh_env({"MD_BENCH_FIRST_FRAME": "1"}))
        splash.append((int(p.line("frame Splash")[2]) - start) / 1e6)
        login.append((int(p.line("frame merchantForm")[2]) - start) / 1e6)
        p.stop()
        env = returning_merchant_env()
        start = time.monotonic_ns()
        p = Proc([APP], env)
        profiles.append((int(p.line("frame UserProfiles")[2]) - start) / 1e6)
        p.stop()
    row("Start-up to first frame (Splash)", splash, bare, "bare Qt window", "ms", "≤ 1.1 × bare")
    row("Start to login screen", login, bare, "bare Qt window", "ms", "≤ 1.2 × bare")
    row("Start to profiles screen (returning merchant)", profiles, bare, "bare Qt window", "ms", "≤ 1.2 × bare")

# The app's choice of composition (software where there is no graphics processor), which the
# bare views get too, so that they measure the same engine set up the same way.
BARE_ENV = {}
if any(f in ONLY for f in ("returning", "signin", "card", "memory", "idle", "counter")):
    choice = subprocess.run([prog("md-bench-driver"), "composition"], capture_output=True, text=True, timeout=60,
                            env=fresh_env()).stdout.split()
    if choice[:1] != ["composition"]:
        raise RuntimeError("the driver did not tell its composition")
    if choice[1] == "software":
        BARE_ENV["QT_QUICK_BACKEND"] = "software"
    print(f"composition: {choice[1]} (the bare views compose the same way)", flush=True)
# What a careful developer does: the engine's default profile made as the program starts.
WARM_ENV = dict(BARE_ENV, MD_BENCH_PROFILE_AT_START="1")

# A returning merchant's whole way to work: the real program from its start to the first
# card's dashboard page loaded (the profiles screen, its cards shown, the first one clicked
# with a press and release: MD_BENCH_OPEN_FIRST_CARD), less the backend's own time; the
# reference starts a bare view on the same address, composed as the app composes.
if "returning" in ONLY:
    print("returning merchant…", flush=True)
    ours, bare = [], []
    first_card = SITE + "/desktoplogin?lc-bench-1"
    for _ in range(RUNS):
        app_env = returning_merchant_env()
        del app_env["MD_BENCH_FIRST_FRAME"]
        app_env["MD_BENCH_OPEN_FIRST_CARD"] = "1"
        for argv, env, word, out in (([prog("md-bench-bare-web"), "start", first_card], fresh_env(BARE_ENV), "loaded",
                                      bare), ([APP], app_env, "dashboard-loaded", ours)):
            backend()
            start = time.monotonic_ns()
            p = Proc(argv, env)
            loaded = int(p.line(word)[1])
            spent, hits = backend()
            if hits != 1:
                raise RuntimeError(f"{argv[0]}: the dashboard page was fetched {hits} times")
            out.append((loaded - start - spent) / 1e6)
            p.stop()
    row("Start to first card's dashboard loaded (returning merchant)", ours, bare, "bare view started on the address",
        "ms", "≤ 1.0 × bare")

def to_page_loaded(references, merchant_desk, done):
    """Times a press (Submit, a card) to the dashboard page loaded, less the backend's own
    time, for the app and each reference (argv, extra environment) side by side."""
    ours, refs = [], [[] for _ in references]
    for _ in range(RUNS):
        for argv, extra, out in [(a, e, r) for (a, e), r in zip(references, refs)] + [(merchant_desk, {}, ours)]:
            p = Proc(argv, fresh_env(extra))
            p.line("ready")
            backend()
            p.send("go")
            took = int(p.line(done)[1])
            spent, hits = backend()
            if hits != 1:
                raise RuntimeError(f"{argv[0]}: the dashboard page was fetched {hits} times")
            out.append((took - spent) / 1e6)
            p.stop()
    return ours, refs

# 3. Sign-in: Submit to the dashboard page loaded; the references post the same request and
# load the link in a new bare QWebEngineView, composed as the app composes, cold and with the
# engine's profile made at start.
if "signin" in ONLY:
    print("sign-in…", flush=True)
    bare = [prog("md-bench-bare-web"), "signin", SITE]
    ours, (cold, warm) = to_page_loaded([(bare, BARE_ENV), (bare, WARM_ENV)], [prog("md-bench-driver"), "signin"],
                                        "signed-in")
    row("Sign-in: Submit to dashboard loaded", ours, warm, "bare POST + view, profile made at start", "ms",
        "≤ 0.8 × warmed bare")
    row("Sign-in: Submit to dashboard loaded", ours, cold, "bare POST + view, cold", "ms", "–")

# Card click: the profiles screen's first card to its dashboard page loaded; the references
# load the same address in a new bare QWebEngineView, as above.
if "card" in ONLY:
    print("card click…", flush=True)
    bare = [prog("md-bench-bare-web"), "open", SITE + "/desktoplogin?lc-bench-1"]
    ours, (cold, warm) = to_page_loaded([(bare, BARE_ENV), (bare, WARM_ENV)], [prog("md-bench-driver"), "card"],
                                        "opened")
    row("Card click to dashboard loaded", ours, warm, "new bare view, profile made at start", "ms",
        "≤ 0.8 × warmed bare")
    row("Card click to dashboard loaded", ours, cold, "new bare view, cold", "ms", "–")

# 4. Memory with the dashboard open: PSS of the whole process tree.
if "memory" in ONLY:
    print("memory…", flush=True)
    ours, ref, chrome = [], [], []
    for _ in range(RUNS):
        for argv, extra, out in (([prog("md-bench-driver"), "dashboard"], {}, ours),
                                 ([prog("md-bench-bare-web"), "load", PAGE], BARE_ENV, ref)):
            p = Proc(argv, fresh_env(extra))
            p.line("ready")
            time.sleep(2)
            out.append(p.pss_mib())
            p.stop()
        if CHROMIUM:
            profile = tempfile.mkdtemp(dir=scratch, prefix="chromium-")
            argv = [CHROMIUM, f"--app={PAGE}", f"--user-data-dir={profile}", "--window-size=1280,760"]
            argv += ENGINE_FLAGS.split() + ["--no-default-browser-check", "--password-store=basic",
                    "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"] + (["--no-sandbox"] if ROOT else [])
            backend()
            p = Proc(argv, fresh_env(), marker=profile)
            deadline = time.monotonic() + 60
            while backend()[1] == 0:
                if time.monotonic() > deadline:
                    raise RuntimeError("chromium never fetched the page")
                time.sleep(0.05)
            time.sleep(2)
            chrome.append(p.pss_mib())
            p.stop()
    row("Memory, dashboard open (PSS, tree)", ours, ref, "bare QWebEngineView, same composition", "MiB",
        "≤ 0.95 × bare")
    if chrome:
        row("Memory, dashboard open (PSS, tree)", ours, chrome, "chromium --app", "MiB", "≤ 0.6 × chromium")

# 5. Idle cost: CPU seconds of the tree over 10 idle seconds, all states side by side.
if "idle" in ONLY:
    print("idle…", flush=True)
    states = {"profiles screen": [prog("md-bench-driver"), "profiles"],
              "dashboard": [prog("md-bench-driver"), "dashboard"],
              "no-connection screen (animation)": [prog("md-bench-driver"), "noconnection"],
              "login screen with a toast up": [prog("md-bench-driver"), "toast"],
              "bare Qt window": [prog("md-bench-bare-window")],
              "bare QWebEngineView": [prog("md-bench-bare-web"), "load", PAGE]}
    cpu = {name: [] for name in states}
    fps = {name: [] for name in states}
    window = 10
    for _ in range(RUNS):
        procs = {name: Proc(argv, fresh_env(BARE_ENV if name == "bare QWebEngineView" else None))
                 for name, argv in states.items()}
        for p in procs.values():
            p.line("ready", timeout=120)
        time.sleep(3)
        before = {}
        for name, p in procs.items():
            p.send("frames")
            before[name] = (p.cpu(), int(p.line("frames")[1]))
        time.sleep(window)
        for name, p in procs.items():
            p.send("frames")
            frames = int(p.line("frames")[1])
            cpu[name].append(p.cpu() - before[name][0])
            fps[name].append((frames - before[name][1]) / window)
        for p in procs.values():
            p.stop()
    for name in states:
        if name.startswith("bare"):
            continue
        ref = "bare QWebEngineView" if name == "dashboard" else "bare Qt window"
        target = {"profiles screen": "< 0.1 s", "dashboard": "< 0.1 s"}.get(name, "its own frame rate")
        row(f"Idle CPU, {name} (per 10 s; {statistics.median(fps[name]):.0f} frames/s)", cpu[name], cpu[ref], ref, "s",
            target)

# 6. The probe: one accepting target among five that never answer.
if "probe" in ONLY:
    print("probe…", flush=True)
    out = subprocess.run([prog("md-bench-probe"), str(max(RUNS, 15))], capture_output=True, text=True, timeout=120,
                         env=fresh_env()).stdout.split("\n")
    connect = [int(l.split()[1]) / 1e6 for l in out if l.startswith("connect ")]
    probe = [int(l.split()[1]) / 1e6 for l in out if l.startswith("probe ") and l.split()[2] == "1"]
    if len(probe) != len(connect):
        raise RuntimeError("the probe answered false")
    row("Probe: answer with 1 of 6 targets up", probe, connect, "raw connect", "ms", "≤ connect + 10 ms",
        difference=True)

# 7. Reading a 15 MiB reply: the backend client's exchange and curl on the same address, one
# after the other. The client keeps the whole body (its callers parse it); curl writes it to
# /dev/null.
if "reading" in ONLY:
    print("reading…", flush=True)
    large = SITE + "/bench/large"
    ours, curl = [], []
    for _ in range(RUNS):
        # The second of two exchanges in one process: by the time the app lists profiles it
        # has made its backend calls, and the network stack's one-time start is behind it.
        out = subprocess.run([prog("md-bench-reading"), large, "2"], capture_output=True, text=True, timeout=60,
                             env=fresh_env()).stdout.split("\n")
        last = out[1].split() if len(out) > 1 else []
        if len(last) != 3 or int(last[2]) != 15 * 1024 * 1024:
            raise RuntimeError("the client did not read the whole reply")
        ours.append(int(last[1]) / 1e6)
        took = subprocess.run(["curl", "-s", "--noproxy", "*", "-o", "/dev/null", "-w", "%{time_total}", large],
                              capture_output=True, text=True, timeout=60, check=True).stdout
        curl.append(float(took) * 1e3)
    row("Reading a 15 MiB reply (second exchange of a process)", ours, curl, "curl", "ms", "none set")

# 8. A list of 10,000 profiles on the profiles screen and in a bare QListView: reply to the
# first painted list (from the request, less the backend's own time; both sides pay the same
# loopback transfer), the longest frame while scrolling it to the end a page per frame, and
# the memory with it shown.
def profile_grid():
    print("profile grid…", flush=True)

    def backend_lists(count):
        with urllib.request.urlopen(f"{SITE}/bench/profiles?count={count}", timeout=5) as reply:
            reply.read()

    painted = {"ours": [], "ref": []}
    longest = {"ours": [], "ref": []}
    work = {"ours": [], "ref": []}
    memory = {"ours": [], "ref": []}
    try:
        for _ in range(RUNS):
            for argv, side in (([prog("md-bench-bare-list"), SITE], "ref"), ([prog("md-bench-driver"), "grid"], "ours")):
                # Opened on an empty list, as both would be before the long one arrives.
                backend_lists(0)
                p = Proc(argv, fresh_env())
                p.line("ready")
                time.sleep(0.5)
                backend_lists(10000)
                backend()
                p.send("go")
                took = int(p.line("painted")[1])
                spent, _ = backend()
                painted[side].append((took - spent) / 1e6)
                time.sleep(1)
                memory[side].append(p.pss_mib())
                p.send("scroll")
                scrolled = p.line("scrolled", timeout=300)
                longest[side].append(int(scrolled[2]) / 1e6)
                work[side].append(int(scrolled[4]) / 1e6)
                p.stop()
    finally:
        backend_lists(3)
    row("10,000 profiles: reply to first painted grid", painted["ours"], painted["ref"], "bare QListView", "ms",
        "≤ 1.5 × bare")
    # The longest frame of all runs, not a median: the target is about any frame.
    row(f"Scrolling 10,000 profiles to the end: longest frame of {RUNS} runs", [max(longest["ours"])],
        [max(longest["ref"])], "bare QListView", "ms", "≤ 33 ms")
    # The same frames in CPU time of the UI thread: what the program itself spent, apart from
    # the time other processes of a busy machine took from it.
    row(f"Scrolling 10,000 profiles: longest frame's work (UI thread CPU) of {RUNS} runs", [max(work["ours"])],
        [max(work["ref"])], "bare QListView", "ms", "≤ 33 ms")
    row("Memory, 10,000 profiles shown (PSS)", memory["ours"], memory["ref"], "bare QListView", "MiB",
        "≤ 1.5 × bare")

if "grid" in ONLY:
    profile_grid()

# A day at the counter: twenty profiles' dashboards in turn (the app: a card click on the
# profiles screen, back with the dashboard's Home; the reference: a new bare view on a profile
# of its own per dashboard), in each five receipt pop-ups opened with a click and closed
# (bench::runCounter). The tree's PSS after the fifth and the twentieth dashboard, 2 s after
# its last pop-up closed; the click to the pop-up's page painted, over all clicks of all runs.
def counter():
    print("day at the counter…", flush=True)

    def backend_serves(count, page):
        for address in (f"{SITE}/bench/profiles?count={count}", f"{SITE}/bench/dashboard?page={page}"):
            with urllib.request.urlopen(address, timeout=5) as reply:
                reply.read()

    def asked_codes():
        with urllib.request.urlopen(f"{SITE}/bench/codes", timeout=5) as reply:
            return int(reply.read())

    clicks = {"ours": [], "ref": []}
    memory = {"ours": {}, "ref": {}}
    lost = {"ours": 0, "ref": 0}
    try:
        backend_serves(20, "counter")
        for _ in range(RUNS):
            for argv, extra, side in (([prog("md-bench-bare-web"), "counter", SITE], BARE_ENV, "ref"),
                                      ([prog("md-bench-driver"), "counter"], {}, "ours")):
                backend()
                asked_codes()
                p = Proc(argv, fresh_env(extra))
                while True:
                    said = p.line("", timeout=120)
                    if said[:1] == ["receipt"]:
                        clicks[side].append(int(said[1]) / 1e6)
                    elif said[:1] == ["lost-click"]:
                        lost[side] += 1
                    elif said[:1] == ["dashboards"]:
                        time.sleep(2)
                        memory[side].setdefault(int(said[1]), []).append(p.pss_mib())
                        p.send("go")
                    elif said[:1] == ["done"]:
                        break
                p.stop()
                if backend()[1] != 20 or asked_codes() != 20:
                    raise RuntimeError(f"{argv[0]}: not one load of each of the twenty dashboards")
                if len(clicks[side]) % 100:
                    raise RuntimeError(f"{argv[0]}: {len(clicks[side])} receipts so far, not 100 a run")
    finally:
        backend_serves(3, "signin")
    if lost["ours"] or lost["ref"]:
        print(f"  clicks that opened nothing within 3 s (made again): ours {lost['ours']}, bare {lost['ref']}",
              flush=True)
    for n in (5, 20):
        row(f"Day at the counter: memory after {n} dashboards", memory["ours"][n], memory["ref"][n],
            "bare views, a profile each; PSS, tree", "MiB", "–")
    row("Day at the counter: memory after 20 dashboards against after 5", memory["ours"][20], memory["ours"][5],
        "Merchant Desk after 5", "MiB", "≤ 1.1 × after 5")
    row("Receipt click to pop-up painted", clicks["ours"], clicks["ref"], "bare view's pop-up window", "ms",
        "≤ 1.0 × bare")

if "counter" in ONLY:
    counter()

cpu_name = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
mem = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal")) / 1048576
machine = f"{cpu_name}, {os.cpu_count()} cores, {mem:.1f} GiB, {platform.platform()}"
lines = [f"Machine: {machine}; medians of {RUNS} runs.", "",
         "| Figure | Merchant Desk | Reference | Ratio (probe: difference) | Target |", "|---|---|---|---|---|"]
lines += [f"| {' | '.join(r)} |" for r in rows]
text = "\n".join(lines)
print("\n" + text)
with open(os.path.join(BUILD, "results.md"), "w") as f:
    f.write(text + "\n")
shutil.rmtree(scratch, ignore_errors=True)
PY
