"""Runs the fixture tools and the test peers of the Linux side for test programs
that run under Wine.

Usage: tool_server.py --start PORT_FILE   starts a server in the background and
                                          writes "PORT PID" to PORT_FILE, after
                                          ending the one it named before
       tool_server.py --stop PORT_FILE    ends it and every peer it started

A Windows program under Wine can start a Linux program but not wait for it, so
the Windows tests ask this server, on 127.0.0.1, instead. A request is one JSON
object on one line, ended by a newline or by the end of the client's side:
  {"run": [ARGS], "cwd": FOLDER}   runs ARGS without a shell in FOLDER (Unix
                                   paths) and answers the exit code on the
                                   first line, then standard output and error
  {"have": NAME}                   answers "1" when NAME is on PATH, else "0"
  {"start": [ARGS], "log": FILE, "announce": BOOL}
                                   starts a test peer in a process group of its
                                   own, its output appended to FILE. With
                                   "announce" it must print "PORT <n>" first;
                                   the answer is "<n> <pid>" ("1 <pid>" without
                                   "announce"), or "0 <why>".
A started peer lives as long as the connection that started it: there the
client may send "running" (answer "1" or "0") and "stop" (answer "stopped" once
the peer's group has ended). A connection that closes for any reason, a test
program that dies among them, ends its peer too, and so does the end of the
server. Only the tools and peers the tests use are run, and the shell only for
their redirections. The server ends by itself after ten minutes without a
request while no peer runs.
"""
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

TOOLS = {"env", "gcab", "cabextract", "mscompress", "msexpand", "zip", "unzip", "openssl",
         # PE images with version resources, and the preprocessor windres calls
         "x86_64-w64-mingw32-as", "x86_64-w64-mingw32-ld", "x86_64-w64-mingw32-windres",
         "x86_64-w64-mingw32-objcopy", "cpp",
         # links, which Wine cannot make itself
         "ln"}
# The shell runs only the redirections the tests need, never a script of the caller's.
SCRIPTS = {'msexpand < "$0" > "$1"'}
NGINX = "/usr/sbin/nginx"
PYTHON = "/usr/bin/python3"
PEER_SCRIPTS = {"fault_server.py", "ftp_server.py", "post_recorder.py"}
HERE = os.path.dirname(os.path.realpath(__file__))
# The project's own fixture makers, run by Debian's interpreter.
FIXTURE_SCRIPTS = {os.path.join(os.path.dirname(HERE), "package", "zip_fixtures.py")}
IDLE_SECONDS = 600
ANNOUNCE_SECONDS = 15

peers = set()  # the Popen of every peer that runs
peers_lock = threading.RLock()  # also taken by the handler of SIGTERM


def answer(request):
    if "have" in request:
        return b"1" if shutil.which(request["have"]) else b"0"
    args = request.get("run") or []
    if len(args) > 2 and args[0] == "sh" and args[1] == "-c" and args[2] in SCRIPTS:
        pass
    elif len(args) > 1 and args[0] == PYTHON and os.path.realpath(args[1]) in FIXTURE_SCRIPTS:
        pass
    elif not args or os.path.basename(args[0]) not in TOOLS:
        return b"-1\nnot a fixture tool\n"
    # "env VAR=... tool" runs the tool: that one must be allowed too.
    if args[0] == "env":
        rest = [a for a in args[1:] if "=" not in a]
        if not rest or os.path.basename(rest[0]) not in TOOLS - {"env"}:
            return b"-1\nnot a fixture tool\n"
    try:
        run = subprocess.run(args, cwd=request.get("cwd") or None, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        return b"-1\n" + str(e).encode()
    code = run.returncode if run.returncode >= 0 else -1
    return str(code).encode() + b"\n" + run.stdout


def is_peer(args):
    if args[:1] == [NGINX]:
        return True
    if len(args) < 2 or args[0] != PYTHON:
        return False
    script = os.path.realpath(args[1])
    return os.path.dirname(script) == HERE and os.path.basename(script) in PEER_SCRIPTS


def read_port(pipe):
    line = b""
    deadline = time.monotonic() + ANNOUNCE_SECONDS
    while not line.endswith(b"\n") and len(line) < 256:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([pipe], [], [], left)[0]:
            return 0
        c = os.read(pipe.fileno(), 1)
        if not c:
            return 0
        line += c
    if not line.startswith(b"PORT "):
        return 0
    try:
        return int(line[5:])
    except ValueError:
        return 0


def start_peer(request):
    """The peer's Popen and the answer line, or None and the refusal."""
    args = request.get("start") or []
    log = request.get("log")
    if not all(isinstance(a, str) for a in args) or not is_peer(args):
        return None, "0 not a test peer"
    if not isinstance(log, str) or not log:
        return None, "0 no log file"
    announce = bool(request.get("announce"))
    # Should this server be killed outright, the kernel ends the peer all the same.
    guard = ["setpriv", "--pdeathsig", "KILL"] if shutil.which("setpriv") else []
    try:
        with open(log, "ab") as out:
            process = subprocess.Popen(guard + args, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE if announce else out, stderr=out,
                                       start_new_session=True)
    except OSError as e:
        return None, "0 " + str(e).replace("\n", " ")
    with peers_lock:
        peers.add(process)
    if not announce:
        return process, "1 %d" % process.pid
    port = read_port(process.stdout)
    process.stdout.close()  # the peer prints nothing more on standard output
    if not port:
        end_peer(process)
        return None, "0 the peer announced no port"
    return process, "%d %d" % (port, process.pid)


def end_peer(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except OSError:
        pass
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # anything left behind in its group
    except OSError:
        pass
    process.wait()
    with peers_lock:
        peers.discard(process)


def lease(conn, process):
    """Serves a started peer's connection until "stop" or its end."""
    pending = b""
    try:
        conn.settimeout(None)
        while True:
            while b"\n" not in pending:
                part = conn.recv(4096)
                if not part:
                    return
                pending += part
            line, pending = pending.split(b"\n", 1)
            command = line.strip()
            if command == b"running":
                conn.sendall(b"1\n" if process.poll() is None else b"0\n")
            elif command == b"stop":
                end_peer(process)
                conn.sendall(b"stopped\n")
                return
            else:
                conn.sendall(b"unknown\n")
    except OSError:
        pass
    finally:
        end_peer(process)


def handle(conn):
    with conn:
        conn.settimeout(130)
        data = b""
        try:
            while b"\n" not in data:
                part = conn.recv(65536)
                if not part:
                    break
                data += part
            request = json.loads(data.split(b"\n", 1)[0].decode())
            if "start" in request:
                process, reply = start_peer(request)
                conn.sendall(reply.encode() + b"\n")
                if process:
                    lease(conn, process)
                return
            reply = answer(request)
        except (OSError, ValueError, AttributeError) as e:
            reply = b"-1\n" + str(e).encode()
        try:
            conn.sendall(reply)
        except OSError:
            pass


def end_all(*_):
    with peers_lock:
        running = list(peers)
    for process in running:
        end_peer(process)
    os._exit(0)


def serve(listener):
    signal.signal(signal.SIGTERM, end_all)
    listener.settimeout(IDLE_SECONDS)
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            with peers_lock:
                busy = bool(peers)
            if not busy:
                end_all()
            continue
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def running(pid):
    """False once the process has ended, also while it waits to be reaped."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1][0] != "Z"
    except (OSError, IndexError):
        return False


def is_tool_server(pid):
    """True when the process is a server of this script (a pid in an old port
    file may by now be any other process's)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return False
    return any(os.path.basename(a) == b"tool_server.py" for a in args)


def stop(port_file):
    """Ends the server the port file names, if it still runs, and its peers."""
    try:
        with open(port_file) as f:
            pid = int(f.read().split()[1])
        if is_tool_server(pid):
            os.kill(pid, signal.SIGTERM)
            # The peers end before the server does: wait for it, within reason.
            for _ in range(200):
                if not running(pid):
                    break
                time.sleep(0.05)
    except (OSError, ValueError, IndexError):
        pass
    try:
        os.remove(port_file)
    except OSError:
        pass


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--start", "--stop"):
        sys.exit(__doc__)
    port_file = sys.argv[2]
    # A server an earlier run did not stop (it was killed) ends first.
    stop(port_file)
    if sys.argv[1] == "--stop":
        return
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    port = listener.getsockname()[1]
    pid = os.fork()
    if pid:
        listener.close()
        with open(port_file + ".new", "w") as f:
            f.write(f"{port} {pid}\n")
        os.replace(port_file + ".new", port_file)
        return
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    serve(listener)


if __name__ == "__main__":
    main()
