"""The tool server's peers: what it agrees to start, and that no peer outlives
the connection that asked for it or the server itself."""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.realpath(__file__))
SERVER = os.path.join(HERE, "tool_server.py")
PYTHON = "/usr/bin/python3"


def gone(pid, seconds=10):
    """True once no process has that pid (or it is a zombie nobody waits for)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split(") ", 1)[1].startswith("Z"):
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False


class ToolServerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.port_file = os.path.join(self.dir.name, "tool-server.port")
        subprocess.run([sys.executable, SERVER, "--start", self.port_file], check=True)
        with open(self.port_file) as f:
            self.port, self.server_pid = map(int, f.read().split())
        self.log = os.path.join(self.dir.name, "peer.log")

    def tearDown(self):
        subprocess.run([sys.executable, SERVER, "--stop", self.port_file], check=True)
        self.assertTrue(gone(self.server_pid))
        self.dir.cleanup()

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=30)

    def start(self, args, announce=True, log=None):
        """The open connection and the answer's two fields."""
        conn = self.connect()
        request = {"start": args, "log": self.log if log is None else log, "announce": announce}
        conn.sendall(json.dumps(request).encode() + b"\n")
        reply = conn.makefile("rb").readline().decode()
        first, rest = reply.rstrip("\n").split(" ", 1)
        return conn, int(first), rest

    def ask(self, conn, command):
        conn.sendall(command + b"\n")
        return conn.makefile("rb").readline().rstrip(b"\n")

    def fault_server(self):
        return [PYTHON, os.path.join(HERE, "fault_server.py"), "--max-requests", "100"]

    def test_only_the_test_peers_start(self):
        copy = os.path.join(self.dir.name, "fault_server.py")
        with open(os.path.join(HERE, "fault_server.py")) as src, open(copy, "w") as dst:
            dst.write(src.read())
        for args in ([PYTHON, "-c", "print('PORT 1')"],
                     [PYTHON, copy],  # the name of a peer, but not the peer
                     [PYTHON, SERVER],
                     ["/bin/sh", "-c", "/usr/sbin/nginx"],
                     ["nginx"],
                     ["/usr/bin/python3.11", os.path.join(HERE, "fault_server.py")],
                     []):
            with self.subTest(args=args):
                conn, result, why = self.start(args)
                conn.close()
                self.assertEqual((result, why), (0, "not a test peer"))
        conn, result, why = self.start(self.fault_server(), log="")
        conn.close()
        self.assertEqual((result, why), (0, "no log file"))

    def test_a_peer_ends_with_its_connection(self):
        for how in ("stop", "close"):
            with self.subTest(how=how):
                conn, port, pid = self.start(self.fault_server())
                pid = int(pid)
                self.assertGreater(port, 0)
                socket.create_connection(("127.0.0.1", port), timeout=5).close()
                self.assertEqual(self.ask(conn, b"running"), b"1")
                if how == "stop":
                    self.assertEqual(self.ask(conn, b"stop"), b"stopped")
                    self.assertTrue(gone(pid, 0.5), "ended before the answer")
                else:
                    conn.close()  # as when the test program dies
                    self.assertTrue(gone(pid))
                conn.close()

    def test_a_peer_that_dies_is_not_running(self):
        conn, _, pid = self.start(self.fault_server())
        os.kill(int(pid), 9)
        deadline = time.monotonic() + 10
        while self.ask(conn, b"running") != b"0" and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.ask(conn, b"running"), b"0")
        conn.close()

    def test_a_peer_that_announces_no_port_is_ended(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        recorder = [PYTHON, os.path.join(HERE, "post_recorder.py"), str(taken.getsockname()[1]),
                    os.path.join(self.dir.name, "record.jsonl")]
        conn, result, why = self.start(recorder)
        conn.close()
        taken.close()
        self.assertEqual((result, why), (0, "the peer announced no port"))

    def test_the_end_of_the_server_ends_its_peers(self):
        conns, pids = [], []
        for _ in range(2):
            conn, _, pid = self.start(self.fault_server())
            conns.append(conn)
            pids.append(int(pid))
        subprocess.run([sys.executable, SERVER, "--stop", self.port_file], check=True)
        for pid in pids:
            self.assertTrue(gone(pid, 0.5))
        for conn in conns:
            conn.close()
        subprocess.run([sys.executable, SERVER, "--start", self.port_file], check=True)
        with open(self.port_file) as f:
            self.port, self.server_pid = map(int, f.read().split())

    def test_a_new_start_ends_the_server_before_it_and_its_peers(self):
        conn, _, pid = self.start(self.fault_server())
        old_server = self.server_pid
        subprocess.run([sys.executable, SERVER, "--start", self.port_file], check=True)
        with open(self.port_file) as f:
            self.port, self.server_pid = map(int, f.read().split())
        self.assertNotEqual(self.server_pid, old_server)
        self.assertTrue(gone(old_server))
        self.assertTrue(gone(int(pid), 0.5))
        conn.close()
        # A port file naming a process that is no tool server leaves that process alone.
        bystander = subprocess.Popen(["sleep", "30"])
        with open(self.port_file, "w") as f:
            f.write(f"{self.port} {bystander.pid}\n")
        subprocess.run([sys.executable, SERVER, "--stop", self.port_file], check=True)
        self.assertIsNone(bystander.poll())
        bystander.kill()
        bystander.wait()
        self.assertFalse(gone(self.server_pid, 0.2))  # the real one was not named: it still runs
        os.kill(self.server_pid, signal.SIGTERM)

    def test_fixture_tools_still_run_beside_a_peer(self):
        conn, _, _ = self.start(self.fault_server())
        ask = self.connect()
        ask.sendall(json.dumps({"run": ["openssl", "version"], "cwd": self.dir.name}).encode())
        ask.shutdown(socket.SHUT_WR)
        reply = ask.makefile("rb").read().decode()
        ask.close()
        self.assertTrue(reply.startswith("0\nOpenSSL"), reply)
        conn.close()


if __name__ == "__main__":
    unittest.main()
