# Interleaved rounds of run.sh: the window program and the reference tools,
# each round on a fresh or an up-to-date installation. Prints medians and ratios.
import os, shutil, signal, statistics, subprocess, sys, time

work, install, data = os.environ["BENCH_WORK"], os.environ["BENCH_INSTALL"], os.environ["BENCH_DATA"]
url, rounds = os.environ["BENCH_URL"], int(os.environ["BENCH_ROUNDS"])
curl = ["curl", "-s", "-f", "--cacert", os.environ["BENCH_CA"], "-u",
        os.environ["BENCH_USER"] + ":" + os.environ["BENCH_PASSWORD"]]
home, tmp = os.path.join(work, "home"), os.path.join(work, "tmp")
kept = {"KVUpdate.exe", "KVUpdate.ini", "update-ca.pem"}
packages = [f"pkg{p}.zip" for p in range(1, 11)]


def fresh_installation():
    for name in os.listdir(install):
        if name not in kept:
            os.remove(os.path.join(install, name))
    shutil.rmtree(data)
    os.makedirs(data)
    for folder in (home, tmp):
        shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(work, "home0"), home)
    os.makedirs(tmp)
    old = os.path.join(install, "Korvel7.exe")
    with open(old, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(old, 0o755)
    two_days_ago = time.time() - 2 * 86400
    os.utime(old, (two_days_ago, two_days_ago))


def program_environment():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k.lower() not in ("http_proxy", "https_proxy", "all_proxy")
           and k != "QT_QPA_PLATFORM"}
    env.update(HOME=home, TMPDIR=tmp)
    return env


def program(expected):
    env = program_environment()
    start = time.perf_counter()
    p = subprocess.Popen([os.path.join(install, "KVUpdate.exe")], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    outcome = p.stdout.readline().strip()
    seconds = time.perf_counter() - start
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=30)
    if not outcome.startswith(expected):
        sys.exit(f"the program's run ended with: {outcome!r}, not {expected!r}")
    return seconds


def bare_window():
    start = time.perf_counter()
    p = subprocess.Popen([os.environ["BENCH_FLOOR"]], env=program_environment(), stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    p.stdout.readline()
    seconds = time.perf_counter() - start
    p.wait(timeout=30)
    return seconds


def reference(names, unzip_into=None):
    folder = os.path.join(work, "reference")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    start = time.perf_counter()
    fetch = list(curl)
    for name in names:
        fetch += [url + name, "-o", os.path.join(folder, name)]
    subprocess.run(fetch, check=True)
    if unzip_into:
        for name in names:
            if name.endswith(".zip"):
                subprocess.run(["unzip", "-o", "-q", os.path.join(folder, name), "-d", unzip_into], check=True)
        subprocess.run(["sync", "-f", unzip_into], check=True)
    return time.perf_counter() - start


control = ["KVUpdate7.inf", "KVUpdate7.inf.sig"]
times = {k: [] for k in ("files", "files_ref", "none", "none_ref", "floor")}
unzipped = os.path.join(work, "unzipped")
for r in range(rounds):
    steps = [("files", lambda: (fresh_installation(), program("No problems."))[1]),
             ("files_ref", lambda: (shutil.rmtree(unzipped, ignore_errors=True), os.makedirs(unzipped),
                                    reference(control + packages, unzipped))[2]),
             ("none", lambda: program("no update needed")),
             ("none_ref", lambda: reference(control)),
             ("floor", bare_window)]
    if r % 2:
        steps[0], steps[1] = steps[1], steps[0]
        steps[2], steps[3] = steps[3], steps[2]
    for name, step in steps:
        times[name].append(step())

m = {k: statistics.median(v) for k, v in times.items()}
print(f"  nothing new:       program {m['none']:.3f} s, curl {m['none_ref']:.3f} s: "
      f"{m['none'] / m['none_ref']:.2f}x (goal 1.5x)")
print(f"  floor:             a bare window of the toolkit, shown, {m['floor']:.3f} s: "
      f"{m['floor'] / m['none_ref']:.2f}x curl's whole run")
print(f"  1,000 small files: program {m['files']:.3f} s, curl + unzip -o + sync -f {m['files_ref']:.3f} s: "
      f"{m['files'] / m['files_ref']:.2f}x (goal 1.0x)")
