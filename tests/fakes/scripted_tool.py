#!/usr/bin/python3
"""The engine behind the fake agent tools (tests/fakes/claude, codex, grok and sorl).

A fake plays the tool's side of its protocol from a small script that the test writes: lines to
print, lines to wait for on standard input, a standard error line, an exit code, what to do on a
signal. It records how it was started and everything it was sent, so the test can check what the
holder wrote, byte for byte.

    scripted_tool.py <tool> [the tool's arguments...]

Environment:
  OVIX_FAKE_SCRIPT  the script. A tool that runs once per turn (grok, sorl) is started again for
                    every turn: run <n> (from 1) plays "<script>.<n>" when that file exists, else
                    the script itself.
  OVIX_FAKE_RECORD  a folder where each run <n> leaves "<n>.json" ({"tool", "argv", "cwd",
                    "env", "pid", "stdout_pipe_size"}, written when it starts) and "<n>.in"
                    (every line it read, as read, written as it reads them).

Script: one command a line; blank lines and lines starting with "#" are skipped.
  print <text>         writes <text> and a line feed to standard output
  print-raw <text>     writes <text> without a line feed
  stderr <text>        writes <text> and a line feed to standard error
  expect <text>        reads input lines until one contains <text>; at the end of input, exits 0
  sleep <seconds>      waits
  await <path>         waits until a file exists at <path> (the test says when to go on)
  cat <path>           copies a file to standard output as fast as the pipe takes it
  lines <path>         writes a file's lines one write each, as a tool that flushes every line
  flood <path>         copies a file to standard output again and again, as fast as the pipe
                       takes it, until the process is ended
  close-stdout         closes standard output (the process lives on)
  on <SIG> <action>    SIG is INT, TERM or HUP; action is "die" (the default: the signal ends the
                       process), "ignore", "exit <code>", or "print <text>" (and carry on)
  exit <code>          ends with <code>
  spawn <shell text>   starts /bin/sh -c <shell text> beside the tool, as a tool starts a shell
                       or a server, and goes on without waiting for it
  run <shell text>     runs /bin/sh -c <shell text> as a tool runs a command for its turn (input
                       and output the null device), and goes on once it has ended
  leave <path>         leaves a process behind as a daemon does: forked twice, in a session of
                       its own, deaf to HUP and TERM; it writes its pid to <path> once it runs
  probe <pid path> <path>
                       writes to <path> whether the process whose pid <pid path> holds still
                       runs: "running", or "gone" (no such process, or ended and not yet reaped)
  hang                 never ends by itself
When the script runs out, the fake reads its input to the end and exits 0, as a tool does whose
input closes.
"""

import fcntl
import json
import os
import signal
import subprocess
import sys
import time

SIGNALS = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "HUP": signal.SIGHUP}


def stdout_pipe_size():
    """How many bytes the pipe on standard output holds; None when it is no pipe."""
    try:
        return fcntl.fcntl(1, 1032)  # F_GETPIPE_SZ
    except OSError:
        return None


def run_number(record):
    n = 1
    while True:
        try:
            fd = os.open(os.path.join(record, "%d.json" % n), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            return n, fd
        except FileExistsError:
            n += 1


def write_out(data):
    view = memoryview(data)
    while view:
        n = os.write(1, view)
        view = view[n:]


def write_atomically(path, text):
    with open(path + ".tmp", "w") as out:
        out.write(text)
    os.rename(path + ".tmp", path)


def leave_behind(pid_path):
    """Forks twice; the grandchild, in a session of its own, ignores HUP and TERM and sleeps."""
    middle = os.fork()
    if middle:
        os.waitpid(middle, 0)
        return
    try:
        os.setsid()
        if os.fork():
            os._exit(0)
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        write_atomically(pid_path, str(os.getpid()))
        # Ignored signals stay ignored across exec.
        os.execv("/bin/sleep", ["sleep", "600"])
    finally:
        os._exit(1)


def probe(pid_path, out_path):
    with open(pid_path) as f:
        pid = f.read().strip()
    try:
        with open("/proc/%s/stat" % pid) as f:
            state = f.read().rpartition(")")[2].split()[0]
    except OSError:
        state = "X"
    write_atomically(out_path, "gone" if state in ("Z", "X") else "running")


def signal_action(words):
    action = words[0] if words else "die"
    if action == "die":
        return signal.SIG_DFL
    if action == "ignore":
        return signal.SIG_IGN
    if action == "exit":
        code = int(words[1])
        return lambda signum, frame: os._exit(code)
    if action == "print":
        text = words[1]
        return lambda signum, frame: write_out(text + b"\n")
    raise SystemExit("fake: unknown signal action %r" % action)


class Fake:
    def __init__(self, tool, argv):
        self.tool = tool
        self.input_log = None
        # As a program started from a shell: signals end it, a closed pipe stops it.
        for sig in list(SIGNALS.values()) + [signal.SIGPIPE]:
            signal.signal(sig, signal.SIG_DFL)
        script_path = os.environ.get("OVIX_FAKE_SCRIPT", "")
        record = os.environ.get("OVIX_FAKE_RECORD", "")
        n = 1
        if record:
            n, fd = run_number(record)
            env = {k: v for k, v in os.environ.items()}
            started = {"tool": tool, "argv": argv, "cwd": os.getcwd(), "env": env, "pid": os.getpid(),
                       "stdout_pipe_size": stdout_pipe_size()}
            with os.fdopen(fd, "w") as out:
                json.dump(started, out)
            self.input_log = open(os.path.join(record, "%d.in" % n), "ab", buffering=0)
        self.script = []
        if script_path:
            turn = "%s.%d" % (script_path, n)
            with open(turn if os.path.exists(turn) else script_path, "rb") as f:
                self.script = f.read().split(b"\n")

    def read_line(self):
        line = sys.stdin.buffer.readline()
        if line and self.input_log:
            self.input_log.write(line)
        return line

    def drain(self):
        while self.read_line():
            pass
        sys.exit(0)

    def run(self):
        for raw in self.script:
            if not raw.strip() or raw.startswith(b"#"):
                continue
            command, _, rest = raw.partition(b" ")
            command = command.decode()
            if command == "print":
                write_out(rest + b"\n")
            elif command == "print-raw":
                write_out(rest)
            elif command == "stderr":
                os.write(2, rest + b"\n")
            elif command == "expect":
                while True:
                    line = self.read_line()
                    if not line:
                        sys.exit(0)
                    if rest in line:
                        break
            elif command == "sleep":
                time.sleep(float(rest))
            elif command == "await":
                while not os.path.exists(rest):
                    time.sleep(0.01)
            elif command == "cat":
                with open(rest, "rb") as f:
                    while True:
                        chunk = f.read(1 << 20)
                        if not chunk:
                            break
                        write_out(chunk)
            elif command == "flood":
                with open(rest, "rb") as f:
                    data = f.read()
                while True:
                    write_out(data)
            elif command == "lines":
                with open(rest, "rb") as f:
                    for line in f:
                        os.write(1, line)
            elif command == "close-stdout":
                os.close(1)
            elif command == "on":
                words = rest.split(b" ", 2)
                name = words[0].decode()
                action = [words[1].decode()] if len(words) > 1 else []
                if len(words) > 2:
                    action.append(words[2] if action[0] == "print" else words[2].decode())
                signal.signal(SIGNALS[name], signal_action(action))
            elif command == "exit":
                sys.exit(int(rest))
            elif command == "spawn":
                subprocess.Popen(["/bin/sh", "-c", rest.decode()], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL)
            elif command == "run":
                subprocess.run(["/bin/sh", "-c", rest.decode()], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            elif command == "leave":
                leave_behind(rest.decode())
            elif command == "probe":
                pid_path, _, out_path = rest.decode().partition(" ")
                probe(pid_path, out_path)
            elif command == "hang":
                while True:
                    time.sleep(3600)
            else:
                raise SystemExit("fake: unknown command %r" % command)
        self.drain()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit("usage: scripted_tool.py <tool> [args...]")
    Fake(sys.argv[1], sys.argv[2:]).run()
