#!/usr/bin/python3
"""A merchant's whole journey through the real Merchant Desk window.

Starts, each of its own, a virtual display (Xvfb), a D-Bus session with the accessibility bus
and an unlocked gnome-keyring, a private bus with a stand-in NetworkManager that the app takes
for the system bus, the demo backend on 127.0.0.1:8470 (the demo build's fixed endpoint and
probe target) logging every request, and the merchant-desk binary with folders of its own.

It drives the window only with real X input events (xdotool) and reads what the window shows
through the accessibility tree over AT-SPI (pyatspi): names, roles, states and screen extents.
Every step checks the window and the requests the backend received. A screenshot of each
screen and dialog goes to <out>/screenshots; MD_E2E_SCREENSHOTS=<folder> copies them there too.
Faults we know of and have not mended are expected failures (KnownFaults): each that shows is
reported as XFAIL; one that no longer shows fails the journey as XPASS.

The app's browser runs with the test environment's engine flags when CTest starts the journey
(ctest --test-dir build/demo -R e2e), else with those the build wrote to webengine-flags.txt:

    merchant_journey.py --app build/demo/src/merchant-desk \
        --backend build/demo/tools/demo-backend/md-demo-backend --out build/demo/e2e
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PORT = 8470
SCREEN = (1920, 1080)
FIELD = ("text", "password text")
SITE_NAV = ["Sign-in", "Orders", "Products", "Settings", "Media", "Pop-up", "Slow page", "Export", "Faults"]
FAILED_CALL_TOAST = "Could not complete the request. Please try again."
GAVE_UP_RELOADING = "It stopped several times in the last minute. Reload it when you are ready."


class JourneyFailed(Exception):
    pass


class KnownFaults:
    """Faults we know of and have not mended yet: expected failures.

    The journey gives each fault its chances to show, where it can, and goes on either way. At
    the end each is reported: XFAIL when it showed, as expected, which lets the journey pass;
    XPASS when it never showed, which fails the journey until the fault comes off FAULTS, so that
    no fault is mended without anyone noticing.

    A fault that shows only now and then gets many chances, but only until it first shows."""

    FAULTS = {
        # name: (what goes wrong, chances a run gives it)
    }

    def __init__(self):
        self.outcomes = {}  # name: list of (showed, evidence)

    def wants(self, name):
        """Whether the fault should get another chance: not seen yet, and chances left."""
        outcomes = self.outcomes.get(name, [])
        return not any(showed for showed, _ in outcomes) and len(outcomes) < self.FAULTS[name][1]

    def check(self, name, showed, evidence):
        if name not in self.FAULTS:
            raise JourneyFailed(f"'{name}' is not a known fault")
        self.outcomes.setdefault(name, []).append((showed, evidence))
        log(f"known fault '{name}': {'showed' if showed else 'did not show'} ({evidence})")

    def report(self):
        """Prints one line per listed fault; answers the number of unexpected passes, among which
        a fault whose check never ran: it cannot be told from a mended one."""
        unexpected = 0
        for name in self.FAULTS:
            outcomes = self.outcomes.get(name, [])
            shown = [evidence for showed, evidence in outcomes if showed]
            if shown:
                print(f"XFAIL: {name}: {self.FAULTS[name][0]}; showed at chance {len(outcomes)} ({shown[0]})",
                      flush=True)
            elif not outcomes:
                unexpected += 1
                print(f"XPASS: {name}: its check never ran, so the journey cannot tell whether it still "
                      "shows: give it its chance again", flush=True)
            else:
                unexpected += 1
                print(f"XPASS: {name}: never showed in {len(outcomes)} chances: mended? Then take it off "
                      f"KnownFaults.FAULTS in {os.path.basename(__file__)}", flush=True)
        return unexpected


def log(text):
    print(f"[{time.monotonic() - START:6.1f}s] {text}", flush=True)


START = time.monotonic()


def port_answers(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.settimeout(0.5)
        try:
            probe.connect((host, port))
            return True
        except OSError:
            return False


class Session:
    """The processes the app runs among, torn down in reverse order."""

    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="md-e2e-")
        self.processes = []
        self.backend = None
        self.app = None
        self.proxy_dir = None
        self.env = dict(os.environ)
        home = os.path.join(self.root, "home")
        self.env.update(
            HOME=home,
            XDG_DATA_HOME=os.path.join(home, "data"),
            XDG_CONFIG_HOME=os.path.join(home, "config"),
            XDG_CACHE_HOME=os.path.join(home, "cache"),
            XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"),
        )
        for key in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "GNOME_KEYRING_CONTROL",
                    "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM", "SESSION_MANAGER"):
            self.env.pop(key, None)
        self.backend_log = os.path.join(self.root, "requests.log")
        self.app_log = os.path.join(args.out, "merchant-desk.log")

    def spawn(self, argv, **kwargs):
        kwargs.setdefault("env", self.env)
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, **kwargs)
        self.processes.append(process)
        return process

    def start_display(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise JourneyFailed("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"

    def start_bus(self):
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address"])
        return bus.stdout.readline().decode().strip()

    def start_buses(self):
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus()
        # A second bus stands for the system bus, where the app's connectivity backend finds
        # NetworkManager; the real system bus of this machine is never touched.
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.start_bus()
        here = os.path.dirname(os.path.abspath(__file__))
        self.network = self.spawn([sys.executable, os.path.join(here, "fake_networkmanager.py"),
                                   self.env["DBUS_SYSTEM_BUS_ADDRESS"]])
        if b"ready" not in self.network.stdout.readline():
            raise JourneyFailed("the stand-in NetworkManager did not start")
        keyring = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                                 input=b"e2e-keyring", env=self.env, capture_output=True, check=True)
        for line in keyring.stdout.decode().splitlines():
            key, _, value = line.partition("=")
            if key == "GNOME_KEYRING_CONTROL":
                self.env[key] = value

    def set_online(self, online):
        self.network.send_signal(signal.SIGUSR2 if online else signal.SIGUSR1)
        expected = b"connected" if online else b"disconnected"
        if not self.network.stdout.readline().strip().endswith(expected):
            raise JourneyFailed("the stand-in NetworkManager did not report")

    def start_backend(self):
        # The probe of the demo build connects to 127.0.0.1:8470 and [::1]:8470: neither may
        # answer while the backend is stopped, or the no-connection paths could not be seen.
        for host in ("127.0.0.1", "::1"):
            if port_answers(host, PORT):
                raise JourneyFailed(f"something else listens on [{host}]:{PORT}; stop it first "
                                    "(the demo build's endpoints are fixed to that port)")
        self.backend = self.spawn([self.args.backend, "--port", str(PORT), "--log", self.backend_log])
        line = self.backend.stdout.readline().decode()
        if "listening" not in line:
            raise JourneyFailed("the demo backend did not start")
        log("backend started")

    def stop_backend(self):
        self.backend.terminate()
        self.backend.wait(timeout=10)
        self.processes.remove(self.backend)
        self.backend = None
        log("backend stopped")

    def requests(self):
        if not os.path.exists(self.backend_log):
            return []
        with open(self.backend_log) as lines:
            return [line.rstrip("\n") for line in lines]

    def start_proxy(self):
        """A squid on a free loopback port that asks for user demo, password demo-proxy, as
        scripts/demo.sh --proxy starts it; the app started next goes through it."""
        self.proxy_dir = tempfile.mkdtemp(prefix="md-e2e-proxy-")
        # Squid drops to its own user, which reads its files and writes its logs.
        os.chmod(self.proxy_dir, 0o777)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        hashed = subprocess.run(["openssl", "passwd", "-apr1", "demo-proxy"], capture_output=True,
                                check=True).stdout.decode().strip()
        files = {
            "passwd": f"demo:{hashed}\n",
            "access.log": "",
            "squid.conf": "\n".join([
                f"http_port 127.0.0.1:{port}", f"pid_filename {self.proxy_dir}/squid.pid",
                f"cache_log {self.proxy_dir}/cache.log", f"access_log stdio:{self.proxy_dir}/access.log",
                f"coredump_dir {self.proxy_dir}", "cache deny all", "visible_hostname localhost",
                "shutdown_lifetime 0 seconds", "icp_port 0", "htcp_port 0", "snmp_port 0", "pinger_enable off",
                "dns_nameservers 127.0.0.1",
                f"auth_param basic program /usr/lib/squid/basic_ncsa_auth {self.proxy_dir}/passwd",
                "auth_param basic realm Merchant Desk demo proxy", "acl authed proxy_auth REQUIRED",
                "http_access allow authed", "http_access deny all", ""]),
        }
        for name, text in files.items():
            path = os.path.join(self.proxy_dir, name)
            with open(path, "w") as file:
                file.write(text)
            os.chmod(path, 0o666)
        self.spawn(["squid", "-N", "-f", os.path.join(self.proxy_dir, "squid.conf")], stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not port_answers("127.0.0.1", port):
            if time.monotonic() > deadline:
                raise JourneyFailed("squid did not listen within 30 s")
            time.sleep(0.2)
        url = f"http://127.0.0.1:{port}"
        # The browser engine takes loopback through a proxy only when told so.
        self.env.update(http_proxy=url, https_proxy=url, no_proxy="<-loopback>")
        log(f"proxy started on {url}")

    def proxy_log(self):
        with open(os.path.join(self.proxy_dir, "access.log")) as lines:
            return [line.rstrip("\n") for line in lines]

    def start_app(self):
        env = dict(self.env)
        env.update(
            QT_QPA_PLATFORM="xcb",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            QT_ACCESSIBILITY="1",
        )
        output = open(self.app_log, "a")
        self.app = self.spawn([self.args.app], env=env, stdout=output, stderr=subprocess.STDOUT)
        log(f"merchant-desk started (pid {self.app.pid})")

    def app_output(self):
        with open(self.app_log) as text:
            return text.read()

    def start_receipt_printer(self):
        """A cups-pdf printer of the journey's own, the merchant's default (in the private
        home's lpoptions), on the system's CUPS (started here when it does not run); None
        when CUPS or cups-pdf is not installed."""
        tools = [shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin") for tool in ("cupsd", "lpadmin")]
        ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
        if not all(tools) or not os.path.exists(ppd):
            return None
        cupsd, lpadmin = tools

        def running():
            answer = subprocess.run(["lpstat", "-r"], capture_output=True, text=True).stdout
            return "scheduler is running" in answer
        if not running():
            self.spawn([cupsd, "-f"], stdout=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while not running():
                if time.monotonic() > deadline:
                    raise JourneyFailed("cupsd did not start")
                time.sleep(0.2)
        self.printer = f"md-journey-{os.getpid()}"
        subprocess.run([lpadmin, "-p", self.printer, "-E", "-v", "cups-pdf:/", "-P", ppd], check=True,
                       capture_output=True)
        os.makedirs(os.path.join(self.env["HOME"], ".cups"), exist_ok=True)
        with open(os.path.join(self.env["HOME"], ".cups", "lpoptions"), "w") as options:
            options.write(f"Default {self.printer}\n")
        return self.printer

    def printed_receipts(self):
        """The PDF files in cups-pdf's output folder: the PDF folder of the account's home."""
        import pwd
        folder = os.path.join(pwd.getpwuid(os.getuid()).pw_dir, "PDF")
        if not os.path.isdir(folder):
            return []
        return [os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".pdf")]

    def stop(self):
        if getattr(self, "printer", None):
            subprocess.run([shutil.which("lpadmin") or "/usr/sbin/lpadmin", "-x", self.printer],
                           capture_output=True)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.root, ignore_errors=True)
        if self.proxy_dir:
            shutil.rmtree(self.proxy_dir, ignore_errors=True)


class Window:
    """What the app's window shows, read over AT-SPI, and real input sent to it."""

    def __init__(self, session, pyatspi):
        self.session = session
        self.pyatspi = pyatspi
        self.env = session.env
        self.shots = 0

    # --- reading ---------------------------------------------------------------------------
    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.session.app.pid:
                    return app
            except Exception:
                continue
        return None

    def nodes(self, web=False):
        """Every showing node of the app as (role, name, extents, accessible), depth first."""
        app = self.application()
        if app is None:
            return []
        # Read everything afresh: a cached child list can miss a toast that came a moment ago.
        app.setCacheMask(self.pyatspi.Atspi.Cache.NONE)
        app.clearCache()
        found = []
        pyatspi = self.pyatspi

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                if depth > 0 and not node.getState().contains(pyatspi.STATE_SHOWING):
                    return
                role = node.getRoleName()
                name = node.name or ""
                try:
                    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    extents = (box.x, box.y, box.width, box.height)
                except NotImplementedError:
                    extents = None
                count = node.childCount
            except Exception:
                return  # gone while being read
            found.append((role, name, extents, node))
            if not web and role in ("document web", "document frame"):
                return
            for i in range(count):
                try:
                    child = node.getChildAtIndex(i)
                except Exception:
                    continue
                walk(child, depth + 1)

        walk(app, 0)
        return found

    def find(self, name, role=None, web=False, exact=True):
        for node_role, node_name, extents, node in self.nodes(web):
            roles = (role,) if isinstance(role, str) else role
            if (node_name == name if exact else name in node_name) and (role is None or node_role in roles):
                return node_role, node_name, extents, node
        return None

    def shows(self, name, role=None, web=False, exact=True):
        return self.find(name, role, web, exact) is not None

    def shows_name(self, name):
        """Whether a showing node of the app's widgets bears name: a quicker read than find's,
        of names and states alone, which stops at the first match."""
        app = self.application()
        if app is None:
            return False
        app.setCacheMask(self.pyatspi.Atspi.Cache.NONE)
        app.clearCache()
        showing = self.pyatspi.STATE_SHOWING
        todo = [(app, 0)]
        while todo:
            node, depth = todo.pop()
            try:
                if depth > 0 and not node.getState().contains(showing):
                    continue
                if node.name == name:
                    return True
                if node.getRoleName() in ("document web", "document frame") or depth > 40:
                    continue
                todo.extend((node.getChildAtIndex(i), depth + 1) for i in range(node.childCount))
            except Exception:
                continue  # gone while being read
        return False

    def wait(self, what, test, timeout=20, pause=0.25):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            result = test()
            if result:
                return result
            time.sleep(pause)
        raise JourneyFailed(f"timed out waiting for {what}\n{self.describe(web=True)}")

    def wait_shows(self, name, role=None, timeout=20, web=False, exact=True):
        return self.wait(f"'{name}' ({role or 'any role'})",
                         lambda: self.find(name, role, web, exact), timeout)

    def wait_gone(self, name, role=None, timeout=20):
        self.wait(f"'{name}' to go", lambda: not self.shows(name, role), timeout)

    def describe(self, web=False):
        return "window shows:\n" + "\n".join(
            f"  {role}: {name!r} {extents}" for role, name, extents, _ in self.nodes(web))

    def names(self, role):
        return [name for node_role, name, _, _ in self.nodes() if node_role == role]

    def frame_extents(self):
        """The main window: the app's largest top-level window (pop-ups are smaller)."""
        windows = []
        for child in self.top_levels():
            box = child.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
            windows.append((box.width * box.height, (box.x, box.y, box.width, box.height)))
        if not windows:
            raise JourneyFailed("the app has no window\n" + self.describe())
        return max(windows)[1]

    def top_levels(self):
        """The app's showing top-level windows; one may come or go while they are read."""
        app = self.application()
        windows = []
        for i in range(app.childCount if app else 0):
            try:
                child = app.getChildAtIndex(i)
                if child is not None and child.getState().contains(self.pyatspi.STATE_SHOWING):
                    windows.append(child)
            except Exception:
                continue
        return windows

    def top_level_count(self):
        return len(self.top_levels())

    def text_of(self, name, role="text"):
        node = self.wait_shows(name, role)[3]
        text = node.queryText()
        return text.getText(0, text.characterCount)

    # --- input -----------------------------------------------------------------------------
    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def click(self, name, role=None, timeout=20, web=False, exact=True):
        _, _, (x, y, w, h), _ = self.wait_shows(name, role, timeout, web, exact)
        self.click_at(x + w // 2, y + h // 2)

    def click_at(self, x, y):
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(0.1)
        self.xdotool("click", "1")
        time.sleep(0.2)

    def type_into(self, name, text):
        self.click(name, FIELD)
        self.xdotool("key", "ctrl+a", "BackSpace")
        self.xdotool("type", "--delay", "15", text)

    def screenshot(self, label, window=True):
        """Writes <out>/screenshots/NN-label.png, numbered in the journey's order."""
        self.shots += 1
        path = os.path.join(self.session.args.out, "screenshots", f"{self.shots:02d}-{label}.png")
        time.sleep(0.4)  # lets an animation or a fade settle
        argv = ["import", "-window", "root"]
        if window:
            x, y, w, h = self.frame_extents()
            argv += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        subprocess.run(argv + [path], env=self.env, check=True)
        self.last_shot = path
        log(f"screenshot {label}")

    def toast_showing(self, extents):
        """Whether the error toast shows at the bottom centre of the window at extents. One quick
        look at that place alone, for checks that race the toast's life."""
        x, y, width, height = extents
        strip_width, strip_height, above = TOAST_STRIP
        area = f"{strip_width}x{strip_height}+{x + (width - strip_width) // 2}+{y + height - above}"
        mean = subprocess.run(["import", "-window", "root", "-crop", area, "+repage", "-format", MEAN_COLOUR,
                               "info:"], env=self.env, capture_output=True, text=True, check=True).stdout
        return is_toast_colour(mean)

    def screenshot_of_page(self, label, toolbar_height=40, timeout=10):
        """A screenshot once the browser has drawn the page: its load can finish a few frames
        before the engine composes it. Answers whether it was drawn within the timeout."""
        deadline = time.monotonic() + timeout
        while True:
            self.screenshot(label)
            if page_drawn(self.last_shot, toolbar_height):
                return True
            if time.monotonic() > deadline:
                return False
            self.shots -= 1

    def page_is_drawn(self, toolbar_height=40, timeout=10):
        """As screenshot_of_page, with pictures that are not kept."""
        path = os.path.join(self.session.root, "page.png")
        x, y, width, height = self.frame_extents()
        deadline = time.monotonic() + timeout
        while True:
            subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                           env=self.env, check=True)
            if page_drawn(path, toolbar_height):
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.25)


class Journey:
    def __init__(self, session, window, faults):
        self.session = session
        self.window = window
        self.faults = faults
        self.seen_requests = 0

    def new_requests(self):
        lines = self.session.requests()
        fresh = lines[self.seen_requests:]
        self.seen_requests = len(lines)
        return fresh

    def expect_requests(self, *wanted, timeout=15):
        """Waits until the backend has received a request matching each pattern, in order."""
        received = []
        deadline = time.monotonic() + timeout
        while True:
            received += self.new_requests()
            position = 0
            for line in received:
                if position < len(wanted) and all(part in line for part in wanted[position].split()):
                    position += 1
            if position == len(wanted):
                return received
            if time.monotonic() > deadline:
                raise JourneyFailed(f"the backend did not receive {wanted}; it received {received}")
            time.sleep(0.2)

    def step(self, text):
        log(f"-- {text}")

    def fill_credentials(self, merchant, key="demo-key", content="demo-content", mobile="5550100"):
        w = self.window
        for field, value in (("Merchant ID", merchant), ("Merchant Key", key),
                             ("Content Key", content), ("Mobile Number", mobile)):
            w.type_into(field, value)

    def add_user(self, merchant, screenshot=None):
        """Opens Add User from the toolbar and submits merchant's credentials in it."""
        w = self.window
        w.click("Add User", "push button")
        w.wait_shows("Close", "push button")
        if screenshot:
            w.screenshot(screenshot)
        self.fill_credentials(merchant)
        w.click("Submit", "push button")

    def run(self):
        w, s = self.window, self.session

        self.step("first start with the backend down: the start-up screen asks to retry")
        s.start_app()
        w.wait_shows("Start-up", timeout=60)
        w.wait_shows("No Internet Connection", "label", timeout=30)
        w.wait_shows("Retry", "push button")
        w.screenshot("startup-no-internet")

        self.step("backend up, Retry: the login screen, as nothing is saved")
        s.start_backend()
        w.click("Retry", "push button")
        w.wait_shows("Merchant login", timeout=20)
        for field in ("Merchant ID", "Merchant Key", "Content Key", "Mobile Number"):
            w.wait_shows(field, FIELD)
        w.wait_shows("Submit", "push button")
        w.screenshot("login")

        self.step("Submit with the fields empty: the error toast, nothing sent")
        w.click("Submit", "push button")
        w.wait_shows("Enter Merchant ID")
        w.screenshot("login-error-toast")
        if any("/service/api/desktop" in line for line in self.new_requests()):
            raise JourneyFailed("a login was sent with empty fields")

        self.step("wrong key: refused by the backend, which says why; the login screen stays")
        self.fill_credentials("demo-dashboard", key="wrong-key")
        w.click("Submit", "push button")
        self.expect_requests("POST /service/api/desktop merchant=demo-dashboard code=401")
        w.wait_shows("Invalid Merchant ID, Merchant Key or Content Key")
        w.screenshot("login-refused")
        w.click("Dismiss", "push button")
        w.wait_gone("Invalid Merchant ID, Merchant Key or Content Key")
        w.wait_shows("Merchant login")

        self.step("sign in as demo-dashboard: the dashboard on the sign-in page")
        w.type_into("Merchant Key", "demo-key")
        w.click("Submit", "push button")
        self.expect_requests("GET /ip 200", "POST /service/api/desktop merchant=demo-dashboard code=200",
                             "GET /desktoplogin 200")
        w.wait_shows("Toolbar", timeout=60)
        for button in ("Home", "Add User", "Contact", "Refresh", "Logout"):
            w.wait_shows(button, "push button")
        w.wait_gone("Page loading", timeout=30)
        if not w.screenshot_of_page("dashboard"):
            raise JourneyFailed(f"the dashboard's first page was not drawn ({os.path.basename(w.last_shot)})")
        self.wander_the_site()

        self.step("the dashboard's contact dialog")
        w.click("Contact", "push button")
        w.wait_shows("support@demo.invalid", exact=False)
        w.screenshot("contact-dialog")
        w.click_at(*self.outside_dialog())
        w.wait_gone("support@demo.invalid")

        self.step("Home: the profiles screen lists the demo-dashboard profile")
        w.click("Home", "push button")
        w.wait_shows("User profiles")
        w.wait_shows("Open demo-dashboard", timeout=20)
        self.expect_requests("POST /service/api/UserHome 200 list code=200")
        w.screenshot("profiles")
        self.open_dashboards_and_see_each_drawn(DASHBOARDS_IN_A_ROW)

        self.step("Add User on the profiles screen: a slow sign-in shows the busy overlay")
        self.add_user("demo-slow", screenshot="add-user-profiles")
        # Up for the backend's three seconds: the quick read, so that a busy machine sees it.
        w.wait("the busy overlay", lambda: w.shows_name("Busy"), timeout=5, pause=0)
        w.screenshot("busy-overlay")
        w.wait_shows("Signed in", "label", timeout=20)
        self.expect_requests("POST /service/api/desktop merchant=demo-slow code=200",
                             "POST /service/api/UserHome 200 list code=200")
        w.wait_shows("Open demo-slow")
        w.screenshot("message-after-adding")
        w.click("Dismiss", "push button")
        w.wait_gone("Signed in", "label")

        self.step("open demo-dashboard's card: the dashboard on its link code")
        w.click("Open demo-dashboard")
        self.expect_requests("GET /desktoplogin 200")
        w.wait_shows("Toolbar", timeout=60)

        self.step("Add User on the dashboard: demo-profiles, then the profiles screen")
        self.add_user("demo-profiles", screenshot="add-user-dashboard")
        self.expect_requests("POST /service/api/desktop merchant=demo-profiles code=200",
                             "POST /service/api/UserHome 200 list code=200")
        w.wait_shows("User profiles")
        for merchant in ("demo-dashboard", "demo-slow", "demo-profiles"):
            w.wait_shows(f"Open {merchant}")

        self.step("remove demo-slow: the message dialog, then the card is gone")
        w.click("Remove demo-slow", "push button")
        w.wait_shows("Profile removed", "label", timeout=20)
        self.expect_requests("POST /service/api/UserHome 200 remove= code=200",
                             "POST /service/api/UserHome 200 list code=200")
        w.wait_gone("Open demo-slow")
        w.screenshot("message-after-removal")
        w.click("Dismiss", "push button")
        w.wait_gone("Profile removed", "label")

        self.step("odd link codes: demo-encoded opens its own sign-in page, demo-numeric goes digit for digit")
        for merchant in ("demo-encoded", "demo-numeric"):
            self.add_user(merchant)
            self.expect_requests(f"POST /service/api/desktop merchant={merchant} code=200")
            w.wait_shows("Signed in", "label", timeout=20)
            w.click("Dismiss", "push button")
            w.wait_gone("Signed in", "label")
            w.wait_shows(f"Open {merchant}")
        w.click("Remove demo-numeric", "push button")
        w.wait_shows("Profile removed", "label", timeout=20)
        self.expect_requests("POST /service/api/UserHome 200 remove=12345678901234567890 code=200")
        w.click("Dismiss", "push button")
        w.wait_gone("Open demo-numeric")
        w.click("Open demo-encoded")
        # The code's "#", "&", "%", "+" and accents arrive whole: the page of this profile.
        self.expect_requests("GET /desktoplogin 200 linkCode=Café #7 & 100% sûr + más")
        w.wait_shows("Toolbar", timeout=60)
        w.click("Home", "push button")
        w.wait_shows("User profiles", timeout=20)
        w.wait_shows("Open demo-dashboard", timeout=20)

        self.step("Logout on the profiles screen only says so")
        w.click("Logout", "push button")
        w.wait_shows("You are Already Logout", "label")
        w.screenshot("logout-alert")
        w.click("Dismiss", "push button")
        w.wait_gone("You are Already Logout", "label")
        w.click("Contact", "push button")
        w.wait_shows("support@demo.invalid", exact=False)
        w.screenshot("contact-dialog-profiles")

        self.step("quit and start again: straight to the profiles screen")
        self.quit_app()
        s.start_app()
        w.wait_shows("User profiles", timeout=60)
        w.wait_shows("Open demo-dashboard", timeout=20)
        w.wait_shows("Open demo-profiles")
        if w.shows("Open demo-slow"):
            raise JourneyFailed("the removed profile came back")
        if w.shows("Merchant login"):
            raise JourneyFailed("the login screen showed although a Merchant ID is saved")

        self.step("open the dashboard, then the connection goes: the no-connection screen")
        w.click("Open demo-dashboard")
        w.wait_shows("Toolbar", timeout=60)
        w.wait_gone("Page loading", timeout=30)
        s.stop_backend()
        s.set_online(False)
        w.wait_shows("No Connection", timeout=20)
        w.wait_shows("Retry", "push button")
        w.screenshot("no-connection")

        self.step("Retry while the backend is down: the screen stays")
        w.click("Retry", "push button")
        time.sleep(2)
        w.wait_shows("Retry", "push button")

        self.step("the failed-call toast: adding from the dashboard with the backend down")
        s.start_backend()
        s.set_online(True)
        w.click("Retry", "push button")
        w.wait_gone("No Connection animation", timeout=20)
        w.wait_shows("Toolbar")
        s.stop_backend()
        self.add_user("demo-profiles")
        # The picture and the app's diagnostic line tell that the toast came, and so does the
        # tree, as it does for the login screen's toasts.
        w.screenshot("failed-call-toast")
        if not toast_in_picture(w.last_shot):
            raise JourneyFailed("no error toast at the bottom of the window after the failed call")
        w.wait("the failed call's diagnostic line",
               lambda: "Add user failed: desktoplogin: Connection refused" in s.app_output())
        self.look_for_the_toast_in_the_tree()
        w.wait_shows("Close", "push button")

        self.step("with the backend down the profiles screen says there is no internet")
        w.click("Close", "push button")
        w.click("Logout", "push button")
        w.wait_shows("User profiles")
        w.wait_shows("No Internet Connection", "label", timeout=30)
        w.screenshot("profiles-no-internet")
        w.click("Dismiss", "push button")

        self.step("backend back: a profile added, then a backend that starts afresh: tapping the logo "
                  "loads its empty list, and the card goes")
        s.start_backend()
        self.add_user("demo-profiles")
        self.expect_requests("POST /service/api/desktop merchant=demo-profiles code=200")
        w.wait_shows("Signed in", "label", timeout=20)
        w.click("Dismiss", "push button")
        w.wait_gone("Signed in", "label")
        w.wait_shows("Open demo-profiles")
        s.stop_backend()
        s.start_backend()
        w.click("Reload profiles")
        self.expect_requests("POST /service/api/UserHome 200 list code=200")
        w.wait_gone("Open demo-profiles")
        if w.shows("No Internet Connection", "label") or w.find("Open ", exact=False):
            raise JourneyFailed("the reloaded list is not the backend's empty one\n" + w.describe())
        self.quit_app()

        self.step("behind a proxy that asks for a password: the dashboard's page asks once, then comes through it")
        # Qt Network never takes a loopback address through a proxy, so the backend calls of the
        # demo build go direct; the browser engine is told to (no_proxy=<-loopback>).
        s.start_proxy()
        s.start_app()
        w.wait_shows("User profiles", timeout=60)
        self.add_user("demo-dashboard")
        w.wait_shows("Signed in", "label", timeout=20)
        w.click("Dismiss", "push button")
        w.wait_gone("Signed in", "label")
        w.click("Open demo-dashboard")
        question = "The proxy 127.0.0.1 asks for a user name and password."
        w.wait_shows(question, "label", timeout=60)
        w.wait_shows("Remember", "check box")
        w.type_into("User name", "demo")
        w.type_into("Password", "demo-proxy")
        w.screenshot("proxy-credentials")
        w.click("Sign in", "push button")
        w.wait_gone(question, "label")
        w.wait_shows("Toolbar", timeout=60)
        w.wait_gone("Page loading", timeout=30)
        w.wait("the page in the proxy's log, signed in as demo",
               lambda: any(" demo " in line and f"127.0.0.1:{PORT}/desktoplogin" in line
                           for line in s.proxy_log()))
        if w.shows(question, "label"):
            raise JourneyFailed("the proxy's question came again")
        self.quit_app()

    def open_dashboards_and_see_each_drawn(self, times):
        """Opens the card's dashboard again and again, each time with a browser of its own, and
        sees each first page drawn: a translucent page background once left about one in five
        white until the next page."""
        w = self.window
        for attempt in range(1, times + 1):
            w.click("Open demo-dashboard")
            w.wait_shows("Toolbar", timeout=60)
            w.wait_gone("Page loading", timeout=30)
            if not w.page_is_drawn():
                w.screenshot("undrawn-dashboard")
                raise JourneyFailed(f"dashboard {attempt} of {times} opened from its card was not drawn")
            w.click("Home", "push button")
            w.wait_shows("User profiles")
            w.wait_shows("Open demo-dashboard", timeout=20)
        log(f"{times} dashboards in a row, each first page drawn")

    def look_for_the_toast_in_the_tree(self, tries=5):
        """Reads the tree while a new failed-call toast is up in the picture, before and after.
        The toast lives three seconds and a read can take two on a busy machine: a toast that
        went meanwhile tells nothing, so Submit again."""
        w = self.window
        extents = w.frame_extents()
        for _ in range(tries):
            w.wait("the earlier toast to go", lambda: not w.toast_showing(extents), timeout=10)
            w.click("Submit", "push button")
            w.wait("the failed call's toast in the picture", lambda: w.toast_showing(extents), timeout=10,
                   pause=0)
            if w.shows_name(FAILED_CALL_TOAST):
                return
            if w.toast_showing(extents):
                raise JourneyFailed("the failed call's toast is drawn but missing from the accessibility tree\n"
                                    + w.describe())
        raise JourneyFailed(f"the failed call's toast never stayed up while the tree was read ({tries} tries)")

    def wander_the_site(self):
        """The dashboard site's own pages, clicked in the embedded browser like a merchant."""
        w, s = self.window, self.session

        self.step("away from the sign-in page, Home only warns")
        self.click_site("Orders")
        self.expect_requests("GET /orders 200")
        w.click("Home", "push button")
        w.wait_shows("Please Logout, Then Add Users", "label")
        w.screenshot("warning-away-from-sign-in")
        w.click("Dismiss", "push button")
        w.wait_gone("Please Logout, Then Add Users", "label")
        w.click("Add User", "push button")
        w.wait_shows("Please Logout, Then Add Users", "label")
        w.click_at(*self.outside_dialog())  # this warning also closes on a click outside
        w.wait_gone("Please Logout, Then Add Users", "label")

        self.step("a page element goes full screen, and so does the window")
        self.click_site("Media")
        self.expect_requests("GET /media 200")
        self.click_site("action")
        w.wait("the full-screen diagnostic", lambda: "Contains fullscreen element: true" in s.app_output())
        # With no window manager on the virtual display the window's size stays as it is;
        # the app's own line says it asked for full screen.
        w.screenshot("full-screen-element")
        self.click_site("centre")  # the full-screen element leaves on a click
        w.wait("the window to leave full screen", lambda: "Contains fullscreen element: false" in s.app_output())

        self.step("a page opens a pop-up window")
        self.click_site("Pop-up")
        self.expect_requests("GET /popup 200")
        printer = self.choose_receipt_printer()
        before = w.top_level_count()
        self.click_site("action")
        self.expect_requests("GET /receipt 200")
        w.wait("the pop-up window", lambda: w.top_level_count() > before)
        w.screenshot("pop-up")  # the pop-up opens over the main window: no window manager places it
        if printer:
            self.print_receipt_straight_away(printer, before)
        for window_id, geometry in self.app_windows():
            if geometry != w.frame_extents()[2:]:
                send_delete_window(s.env["DISPLAY"], window_id)
        w.wait("the pop-up to close", lambda: w.top_level_count() == before)

        self.step("a slow page: the loading bar over the browser until it arrives")
        self.click_site("Slow page")
        w.wait_shows("Page loading", timeout=5)
        w.screenshot("slow-page-loading")
        w.wait_gone("Page loading", timeout=15)
        self.expect_requests("GET /slow 200")

        self.use_the_workplace()

        self.step("back on the sign-in page")
        self.click_site("Sign-in")
        self.expect_requests("GET /desktoplogin 200")

    def use_the_workplace(self):
        """What merchants expect of a desktop workplace: find, zoom, print, downloads, and a
        notice in place of a page that fails."""
        w, s = self.window, self.session

        self.step("find in page: Ctrl+F opens the find bar, which counts the matches")
        self.click_site("Orders")
        self.expect_requests("GET /orders 200")
        self.click_site("centre")
        w.xdotool("key", "ctrl+f")
        w.wait_shows("Find in page", FIELD[0])
        w.xdotool("type", "--delay", "60", "Order")
        w.wait("the match count", lambda: any(re.fullmatch(r"\d+ of \d+", name) for name in w.names("label")))
        w.screenshot("find-bar")
        w.xdotool("key", "Escape")
        w.wait_gone("Find in page", FIELD[0])

        self.step("zoom: Ctrl+plus shows the level for a moment, Ctrl+0 goes back")
        self.click_site("centre")
        w.xdotool("key", "ctrl+equal")
        w.screenshot("zoom")  # the level shows for a moment only: the tree is too slow to read it
        w.wait("the profile to keep 110 %", lambda: self.kept_zoom() == 110, timeout=10)
        w.xdotool("key", "ctrl+0")
        w.wait("the profile to keep 100 %", lambda: self.kept_zoom() == 100, timeout=10)

        self.step("print: Ctrl+P opens the print preview")
        before = w.top_level_count()
        w.xdotool("key", "ctrl+p")
        w.wait("the print preview", lambda: w.top_level_count() > before, timeout=30)
        time.sleep(2)  # the engine renders the preview's pages
        w.screenshot("print-preview", window=False)
        self.close_other_windows()
        w.wait("the preview to close", lambda: w.top_level_count() == before)

        self.step("downloads: an export saved under the name the merchant gives, in the strip")
        self.click_site("Export")
        self.expect_requests("GET /export 200")
        self.click_site("action")
        w.wait_shows("File name:", "label", timeout=30)
        w.screenshot("download-save-dialog", window=False)
        w.xdotool("type", "--delay", "40", "march-orders.csv")
        w.xdotool("key", "Return")
        w.wait_shows("Download march-orders.csv", timeout=30)
        w.wait_shows("Show in folder", "push button", timeout=30)
        self.click_site("second action")
        w.wait_shows("File name:", "label", timeout=30)
        w.xdotool("key", "Return")
        w.wait_shows("Download order-history.txt", timeout=30)
        w.screenshot("downloads-strip")
        w.wait("the slow download to finish", lambda: w.names("push button").count("Show in folder") == 2,
               timeout=60)
        saved = os.path.join(s.env["HOME"], "Downloads", "march-orders.csv")
        if not os.path.exists(saved) or not open(saved).read().startswith("Order,Customer"):
            raise JourneyFailed(f"the export was not saved as {saved}")
        w.click("Close downloads", "push button")
        w.wait_gone("Download march-orders.csv")

        self.step("a page whose renderer ends: a notice in its place, the toolbar still working")
        self.click_site("Faults")
        self.expect_requests("GET /faults 200")
        self.click_site("action")
        w.wait_shows("This page stopped working.", timeout=60)
        # It reloads by itself and ends again, until the third end within a minute: then it
        # waits for the merchant, who goes back.
        w.wait_shows(GAVE_UP_RELOADING, "label", timeout=90)
        w.wait_shows("Reload", "push button")
        w.screenshot("notice-page-stopped")
        w.xdotool("key", "alt+Left")
        w.wait_gone("This page stopped working.", timeout=30)

        self.step("a page that cannot be reached: the reason in plain words and Try again")
        self.click_site("second action")
        w.wait_shows("The dashboard could not be reached.", timeout=30)
        w.screenshot("notice-unreachable")
        w.click("Try again", "push button")
        w.wait_shows("The dashboard could not be reached.", timeout=30)
        w.xdotool("key", "alt+Left")
        w.wait_gone("The dashboard could not be reached.", timeout=30)

    def choose_receipt_printer(self):
        """Chooses a PDF printer of CUPS in "Printing…" with "Print receipts without asking"
        on; None, and nothing chosen, where CUPS or cups-pdf is not installed."""
        w, s = self.window, self.session
        printer = s.start_receipt_printer()
        if printer is None:
            log("SKIP printing a receipt: cupsd, lpadmin or cups-pdf are not installed")
            return None
        self.step("\"Printing…\": a PDF printer of CUPS, receipts without asking")
        # Menus are left out of the accessibility tree: the fourth entry is "Printing…".
        w.click("More", "push button")
        time.sleep(0.5)
        w.xdotool("key", "Down", "Down", "Down", "Down", "Return")
        w.wait_shows("Print receipts without asking", "check box")
        w.click("Print receipts without asking", "check box")
        w.click("Save", "push button")
        w.wait_gone("Print receipts without asking", "check box")
        chosen = self.kept_preferences()
        if chosen.get("receiptPrinter") != printer or chosen.get("printReceiptsWithoutAsking") is not True:
            raise JourneyFailed(f"the profile did not keep the printing choice: {chosen}")
        return printer

    def print_receipt_straight_away(self, printer, main_windows):
        """The pop-up's Print makes one PDF of the receipt, 80 mm wide, with no dialog."""
        w, s = self.window, self.session
        self.step("the pop-up's receipt prints straight to that printer")
        popups = [window for window in w.top_levels()
                  if window.queryComponent().getExtents(w.pyatspi.DESKTOP_COORDS).width < w.frame_extents()[2]]
        if not popups:
            raise JourneyFailed("the receipt's pop-up is not showing")
        box = popups[0].queryComponent().getExtents(w.pyatspi.DESKTOP_COORDS)
        before = s.printed_receipts()
        # The receipt's Print button is the site's action button, at the top right.
        w.click_at(box.x + box.width - 24 - 80, box.y + 70 + 20)
        pdf = w.wait("the receipt's PDF", lambda: [f for f in s.printed_receipts() if f not in before], timeout=60)[0]
        w.wait("the PDF to be written", lambda: "TOTAL USD" in pdf_text(pdf), timeout=20)
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        size = re.search(r"Page size:\s+([\d.]+) x", info)
        if not size or abs(float(size.group(1)) - 80 * 72 / 25.4) > 1.5 or "Pages:           1" not in info:
            raise JourneyFailed(f"the receipt is not one 80 mm page:\n{info}")
        if w.top_level_count() != main_windows + 1:
            raise JourneyFailed("printing straight away opened a window")
        log(f"printed {os.path.basename(pdf)} on {printer}")
        os.remove(pdf)

    def kept_preferences(self):
        """The signed-in profile's preferences file."""
        for root, _, files in os.walk(self.session.env["XDG_DATA_HOME"]):
            for name in files:
                if name.endswith(".preferences.json"):
                    with open(os.path.join(root, name)) as preferences:
                        return json.load(preferences)
        return {}

    def kept_zoom(self):
        """The zoom level the signed-in profile keeps, from its preferences file."""
        for root, _, files in os.walk(self.session.env["XDG_DATA_HOME"]):
            for name in files:
                if name.endswith(".preferences.json"):
                    with open(os.path.join(root, name)) as preferences:
                        return json.load(preferences).get("zoomPercent")
        return None

    def close_other_windows(self):
        """Asks every window of the app but the main one to close, as a window manager would."""
        for window_id, geometry in self.app_windows():
            if geometry != self.window.frame_extents()[2:]:
                send_delete_window(self.session.env["DISPLAY"], window_id)

    def click_site(self, target):
        """Clicks the demo site's nav link or its page's action button, which sit at fixed
        places (the browser's own content is not in the accessibility tree)."""
        nodes = self.window.nodes()
        web = next(i for i, node in enumerate(nodes) if node[0] == "document web")
        x, y, width, _ = nodes[web - 1][2]  # the browser widget that holds the page
        if target in SITE_NAV:
            self.window.click_at(x + 16 + SITE_NAV.index(target) * 114 + 55, y + 23)
        elif target == "centre":
            self.window.click_at(x + width // 2, y + 200)
        elif target == "second action":
            self.window.click_at(x + width - 24 - 80, y + 120 + 20)
        else:
            self.window.click_at(x + width - 24 - 80, y + 70 + 20)

    def outside_dialog(self):
        x, y, w, h = self.window.frame_extents()
        return x + 20, y + h - 20

    def app_windows(self):
        """The app's visible X windows with their sizes."""
        env = self.session.env
        ids = subprocess.run(["xdotool", "search", "--pid", str(self.session.app.pid), "--onlyvisible",
                              "--name", ".*"], env=env, capture_output=True, text=True).stdout.split()
        windows = []
        for window_id in ids:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", window_id], env=env,
                                      capture_output=True, text=True).stdout
            size = next((line.split()[-1] for line in geometry.splitlines() if "Geometry:" in line), "0x0")
            windows.append((int(window_id), tuple(int(n) for n in size.split("x"))))
        return windows

    def quit_app(self):
        """Closes the window as a window manager's close button would: WM_DELETE_WINDOW."""
        app = self.session.app
        main = self.window.frame_extents()[2:]
        closing = [window_id for window_id, size in self.app_windows() if size == main]
        if not closing:
            raise JourneyFailed(f"no X window of the app of the size {main}")
        send_delete_window(self.session.env["DISPLAY"], closing[0])
        try:
            app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise JourneyFailed("the app did not quit when its window closed")
        self.session.processes.remove(app)
        log("merchant-desk quit")


def page_drawn(path, toolbar_height):
    """Whether the picture of the window shows anything but one colour below the toolbar."""
    spread = subprocess.run(["convert", path, "-crop", f"+0+{toolbar_height}", "+repage",
                             "-format", "%[fx:standard_deviation]", "info:"],
                            check=True, capture_output=True, text=True).stdout
    return float(spread or 0) > 0


# How many dashboards the journey opens from a card in a row, each to be drawn.
DASHBOARDS_IN_A_ROW = 30

# Where the error toast rests: a strip at the bottom centre of the window, its width and height,
# and how far its top lies above the window's bottom edge.
TOAST_STRIP = (300, 40, 50)
MEAN_COLOUR = "%[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255]"


def is_toast_colour(mean):
    """The toast is a pale red card."""
    red, green, blue = (float(value) for value in mean.split())
    return red > 200 and red - green > 50 and red - blue > 50


def toast_in_picture(path):
    """Whether the error toast shows in a screenshot of the window."""
    width, height, above = TOAST_STRIP
    mean = subprocess.run(["convert", path, "-gravity", "South", "-crop", f"{width}x{height}+0+{above - height}",
                           "+repage", "-format", MEAN_COLOUR, "info:"],
                          capture_output=True, text=True, check=True).stdout
    return is_toast_colour(mean)


def pdf_text(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout


def send_delete_window(display_name, window):
    """Sends the ICCCM close request, which xdotool cannot send without a window manager."""
    import ctypes
    import ctypes.util

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise JourneyFailed("cannot open the display to close the window")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--backend", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    # The app's browser takes its flags from here: they keep it off everything but loopback.
    # CTest sets the test environment's; by hand, those the build wrote beside the app's folder.
    flags_file = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.app))), "webengine-flags.txt")
    if "QTWEBENGINE_CHROMIUM_FLAGS" not in os.environ:
        if not os.path.exists(flags_file):
            print(f"FAIL: QTWEBENGINE_CHROMIUM_FLAGS is not set and there is no {flags_file}", flush=True)
            return 2
        with open(flags_file) as text:
            os.environ["QTWEBENGINE_CHROMIUM_FLAGS"] = text.read().strip()
    args.out = os.path.abspath(args.out)
    shutil.rmtree(os.path.join(args.out, "screenshots"), ignore_errors=True)
    os.makedirs(os.path.join(args.out, "screenshots"))
    if os.path.exists(os.path.join(args.out, "merchant-desk.log")):
        os.remove(os.path.join(args.out, "merchant-desk.log"))

    session = Session(args)
    faults = KnownFaults()
    try:
        session.start_display()
        session.start_buses()
        # pyatspi finds the accessibility bus through the session bus when it is imported.
        os.environ.update({key: session.env[key] for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
        import pyatspi
        window = Window(session, pyatspi)
        Journey(session, window, faults).run()
    except JourneyFailed as failure:
        print(f"FAIL: {failure}", flush=True)
        try:
            Window(session, __import__("pyatspi")).screenshot("failure", window=False)
        except Exception:
            pass
        print("backend requests:\n  " + "\n  ".join(session.requests()))
        faults.report()
        return 1
    finally:
        session.stop()

    copy_to = os.environ.get("MD_E2E_SCREENSHOTS")
    if copy_to:
        os.makedirs(copy_to, exist_ok=True)
        for name in sorted(os.listdir(os.path.join(args.out, "screenshots"))):
            shutil.copy(os.path.join(args.out, "screenshots", name), copy_to)
        log(f"screenshots copied to {copy_to}")
    if faults.report():
        print("FAIL: a known fault did not show (XPASS above)", flush=True)
        return 1
    log("the journey passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
