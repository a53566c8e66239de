"""Runs the fixture tools of the Linux side for test programs that run under Wine.

Usage: tool_server.py --start PORT_FILE   starts a server in the background and
                                          writes "PORT PID" to PORT_FILE
       tool_server.py --stop PORT_FILE    ends it

A Windows program under Wine can start a Linux program but not wait for it, so
the Windows tests ask this server, on 127.0.0.1, instead. A request is one JSON
object, sent whole before the client ends its side of the connection:
  {"run": [ARGS], "cwd": FOLDER}   runs ARGS without a shell in FOLDER (Unix
                                   paths) and answers the exit code on the
                                   first line, then standard output and error
  {"have": NAME}                   answers "1" when NAME is on PATH, else "0"
Only the tools the tests use are run, and the shell only for their redirections. The server ends by itself after ten
minutes without a request.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys

TOOLS = {"env", "gcab", "cabextract", "mscompress", "msexpand", "zip", "unzip",
         # PE images with version resources, and the preprocessor windres calls
         "x86_64-w64-mingw32-as", "x86_64-w64-mingw32-ld", "x86_64-w64-mingw32-windres",
         "x86_64-w64-mingw32-objcopy", "cpp"}
# The shell runs only the redirections the tests need, never a script of the caller's.
SCRIPTS = {'msexpand < "$0" > "$1"'}
IDLE_SECONDS = 600


def answer(request):
    if "have" in request:
        return b"1" if shutil.which(request["have"]) else b"0"
    args = request.get("run") or []
    if len(args) > 2 and args[0] == "sh" and args[1] == "-c" and args[2] in SCRIPTS:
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


def serve(listener):
    listener.settimeout(IDLE_SECONDS)
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return
        with conn:
            conn.settimeout(130)
            data = b""
            try:
                while True:
                    part = conn.recv(65536)
                    if not part:
                        break
                    data += part
                reply = answer(json.loads(data.decode()))
            except (OSError, ValueError) as e:
                reply = b"-1\n" + str(e).encode()
            try:
                conn.sendall(reply)
            except OSError:
                pass


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--start", "--stop"):
        sys.exit(__doc__)
    port_file = sys.argv[2]
    if sys.argv[1] == "--stop":
        try:
            with open(port_file) as f:
                pid = int(f.read().split()[1])
            os.kill(pid, signal.SIGTERM)
        except (OSError, ValueError, IndexError):
            pass
        try:
            os.remove(port_file)
        except OSError:
            pass
        return
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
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
