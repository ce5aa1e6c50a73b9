#!/usr/bin/env python3
"""scripts/run.sh as a user meets it: started without a display (it starts its own desktop), from
a terminal (a pseudo-terminal here) or with a pipe for its input. The phone's commands typed or
piped reach the phone; Ctrl-D, the pipe's end, `quit` to the phone and Ctrl-C each end all three
programs and the desktop, with no crash and no X error on the way out. The terminal shows the
script's and the phone's lines a person acts on, not the application's log nor the channels' own
traffic; it names the desktop's display (a screenshot of it works) and the daemon's log, which is
kept.

  run_script_test.py SOURCE_DIR BUILD_DIR CASE     CASE: ctrl-d, pipe, quit or ctrl-c
"""
import glob
import os
import pty
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

# A bound for a failing run only: every wait ends on the line it waits for.
BOUND = 240


def free_port():
    """A free port for the daemon below the kernel's range for ports bound to 0. The script starts
    the phone before the daemon, and the phone's listeners bind port 0: a port of that range, free
    when chosen here, was now and then one of theirs by the time the daemon bound it. The range
    starts below the phone's own fixed ports of 30830 and above."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low = int(f.read().split()[0])
    candidates = list(range(20000, min(30000, low)))
    random.shuffle(candidates)
    for port in candidates:
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free port between 20000 and %d" % min(30000, low))


class Run:
    """One run of scripts/run.sh with its own folders; its output, line by line."""

    def __init__(self, source, build, scratch, terminal):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TV_RUN_INNER",
                            "TV_LOG_STDERR", "DBUS_SESSION_BUS_ADDRESS")}
        for sub in ("data", "config", "runtime"):
            os.makedirs(os.path.join(scratch, sub), mode=0o700)
        env.update(TMPDIR=scratch, XDG_DATA_HOME=scratch + "/data", XDG_CONFIG_HOME=scratch + "/config",
                   XDG_RUNTIME_DIR=scratch + "/runtime", TV_RUN_BUILD_DIR=build,
                   TV_CONN_PORT=str(free_port()), TV_ALERT_LOG="1",
                   # Leaks are the whole-application tests' matter; here a sanitizer build's report
                   # of anything else still fails the run.
                   ASAN_OPTIONS="detect_leaks=0")
        argv = [os.path.join(source, "scripts/run.sh"), "--size", "640x360", "--no-sound"]
        self.lines = []
        self.cond = threading.Condition()
        self.eof = False
        self.terminal = terminal
        if terminal:
            # The child leads a session of its own with the pseudo-terminal as its controlling
            # terminal: Ctrl-C and Ctrl-D typed on the master reach it as from a real terminal.
            self.pid, self.fd = pty.fork()
            if self.pid == 0:
                os.execve(argv[0], argv, env)
            self.proc = None
        else:
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, start_new_session=True)
            self.pid, self.fd = self.proc.pid, self.proc.stdout.fileno()
        self.status = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        partial = b""
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # the terminal's last holder has gone
                chunk = b""
            with self.cond:
                if not chunk:
                    if partial:
                        self.lines.append(partial.decode(errors="replace"))
                    self.eof = True
                    self.cond.notify_all()
                    return
                partial += chunk
                *done, partial = partial.split(b"\n")
                self.lines += [d.decode(errors="replace").rstrip("\r") for d in done]
                self.cond.notify_all()

    def type(self, text):
        if self.terminal:
            os.write(self.fd, text.encode())
        else:
            self.proc.stdin.write(text.encode())
            self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def wait_for(self, pattern, start=0):
        """The first match of `pattern` in a line at or after `start`, or None at the bound."""
        rx = re.compile(pattern)
        end = time.monotonic() + BOUND
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    m = rx.search(line)
                    if m:
                        return m
                if self.eof or time.monotonic() >= end:
                    return None
                self.cond.wait(end - time.monotonic())

    def count(self):
        with self.cond:
            return len(self.lines)

    def output(self):
        with self.cond:
            return "\n".join(self.lines)

    def wait(self):
        """The script's exit status (128 + N for signal N), or None at the bound."""
        end = time.monotonic() + BOUND
        while self.status is None and time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
                if self.status < 0:
                    self.status = 128 - self.status
                with self.cond:
                    self.cond.wait_for(lambda: self.eof, 10)
            else:
                with self.cond:  # the output ending is the sign to look again
                    self.cond.wait(0.2)
        return self.status

    def kill(self):
        if self.status is None:
            try:
                os.killpg(self.pid, 9)
            except OSError:
                pass


def processes_of(scratch):
    """Processes whose environment names the run's scratch folder: what the run started."""
    found = []
    for environ in glob.glob("/proc/[0-9]*/environ"):
        try:
            with open(environ, "rb") as f:
                if scratch.encode() in f.read():
                    pid = environ.split("/")[2]
                    with open(f"/proc/{pid}/comm") as c:
                        found.append(f"{pid} {c.read().strip()}")
        except OSError:
            pass
    return found


class Failed(Exception):
    pass


def check(ok, what, run):
    if not ok:
        raise Failed(f"{what}\n--- the terminal:\n{run.output()}")


def main():
    source, build, case = sys.argv[1], sys.argv[2], sys.argv[3]
    scratch = tempfile.mkdtemp(prefix="tv-run-test.")
    run = Run(source, build, scratch, terminal=case != "pipe")
    try:
        # The desktop is named, and a screenshot of it is taken as the terminal says.
        display = run.wait_for(r"run: the virtual desktop is X display (:\d+); a screenshot of it: (ffmpeg [^\r\n]*)")
        check(display, "the terminal names the virtual desktop's display and a screenshot command", run)
        ready = run.wait_for(r"run: (type phonesim commands here|phonesim commands come from standard input)")
        check(ready, "the script reads the phone's commands", run)
        check(run.wait_for(r"^paired$"), "the application pairs with the phone", run)
        # The command as the terminal gives it, typed in a folder of its own.
        shot = subprocess.run(display.group(2), shell=True, cwd=scratch, capture_output=True)
        picture = os.path.join(scratch, "desktop.png")
        check(shot.returncode == 0 and os.path.isfile(picture) and os.path.getsize(picture) > 1000,
              f"the screenshot command works: {shot.stderr.decode(errors='replace')}", run)

        start = run.count()
        run.type("status\n")
        check(run.wait_for(r"^status plugged=1 paired=1 ", start), "a typed command reaches the phone", run)
        check(run.wait_for(r"^ok status$", start), "the phone answers the command", run)

        if case == "ctrl-d":
            run.type("\x04")
            ended, want = r"run: end of input", 0
        elif case == "pipe":
            run.close_input()
            ended, want = r"run: end of input", 0
        elif case == "quit":
            run.type("quit\n")
            ended, want = r"run: phonesim phone ended", 0
        elif case == "ctrl-c":
            check(run.wait_for(r"^stream connected$"), "mirroring starts", run)
            run.type("\x03")
            ended, want = None, 130
        else:
            raise Failed(f"unknown case {case}")
        status = run.wait()
        check(status == want, f"the script ends with {want} (got {status})", run)
        if ended:
            check(run.wait_for(ended), "the script says why it ended", run)

        out = run.output()
        for bad in ("Sanitizer", "Segmentation fault", "Aborted", "corrupted", "QObject: shared QObject",
                    "X11 connection broke", "XIO", "could not connect to display", "ended with exit status"):
            check(bad not in out, f"no '{bad}' on the way out", run)
        # The application's log is in its file, not on the terminal.
        logs = glob.glob(scratch + "/data/TorvaneVyn/TorvaneVynLog_*.log")
        check(logs and any("Launching Torvane Vyn" in open(f, errors="replace").read() for f in logs),
              "the application logs to its file", run)
        check("Launching Torvane Vyn" not in out, "the application's log stays off the terminal", run)
        # Without --verbose the terminal shows what a person acts on, not the channels' own
        # traffic (tunnels opened for every connection, requests set up on each channel) nor the
        # application's debugging output.
        for noise in ("usb tunnel open", "usb connect cfg=", "main-channel request", "InitQPCContext"):
            check(noise not in out, f"no '{noise}' on the terminal without --verbose", run)
        # The daemon's log is kept where the script says.
        kept = run.wait_for(r"run: the daemon's log is kept in (\S+)")
        check(kept and "Connsvc_Startup Success." in open(kept.group(1), errors="replace").read(),
              "the daemon's log is kept", run)
        # Everything the run started has ended: the three programs and the desktop alike.
        left = processes_of(scratch)
        check(not left, f"processes left: {left}", run)
    except Failed as e:
        print(f"FAIL ({case}): {e}", file=sys.stderr)
        run.kill()
        for left in processes_of(scratch):
            try:
                os.kill(int(left.split()[0]), 9)
            except OSError:
                pass
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"ok ({case})\n{run.output()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
