#!/usr/bin/env bash
# The real window program as a user runs it, under a virtual X server of its
# own, against the reference tools on the same release served by a local nginx
# over HTTPS with Basic authentication:
#   nothing new:  a run that finds the installation up to date (it fetches the
#                 control file and its signature) vs curl fetching the same two
#   small files:  a run that installs 1,000 small files from 10 signed packages
#                 vs curl fetching control file, signature and packages over
#                 one connection, `unzip -o` of each and `sync -f`
#   floor:        a bare window of the toolkit, shown, beside curl's two files:
#                 what no run of a window program can go below
# The program's time runs from its start to the outcome it prints. Rounds
# alternate; medians are printed with their ratio, on all cores and on two
# (taskset -c 0,1).
# Usage: run.sh BUILD_DIR [rounds, default 15]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rounds=${2:-15}
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/scripts/demo/https-server.sh"
source "$repo/scripts/demo/x11.sh"
ninja -C "$build" KVUpdate kvrelease scramble_password bare_window >/dev/null

work=$(mktemp -d)
NGINX_PID="" XVFB_PID=""
stop() {
  for pid in $NGINX_PID $XVFB_PID; do { kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true; done
  rm -rf "$work"
}
trap stop EXIT
server=$work/server install=$work/installation data=$work/data
mkdir -p "$server" "$install" "$data" "$work/home0" "$work/tmp"

account=kvbench
password=$(openssl rand -hex 8)
demo_make_ca "$server"
for _ in 1 2 3; do
  port=$(demo_free_port)
  demo_write_nginx_conf "$server" "$port" "$account" "$password"
  demo_start_nginx "$server" && break
  kill "$NGINX_PID" 2>/dev/null || true
done
base_url="https://127.0.0.1:$port/downloads/version7/"
release=$server/docroot/downloads/version7
mkdir -p "$release"

# Ten packages of 100 files of 1 to 8 KiB each, half of them program files.
python3 - "$release" <<'PY'
import os, random, sys, zipfile
random.seed(7)
folder = sys.argv[1]
for p in range(1, 11):
    with zipfile.ZipFile(os.path.join(folder, f"pkg{p}.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        if p == 1:
            info = zipfile.ZipInfo("Korvel7.exe")
            info.external_attr = 0o755 << 16
            z.writestr(info, "#!/bin/sh\n")
        for i in range(100 if p > 1 else 99):
            name = f"f{p:02}{i:03}." + ("dll" if i % 2 else "txt")
            z.writestr(name, os.urandom(random.randint(512, 4096)).hex()[: random.randint(1024, 8192)])
PY
{
  printf '[update]\ndate=%s\ntime=%s\nlocalversion={APP}\\Korvel7.exe\n[application]\nappupdate=0\n[files]\ncount=10\n' \
    "$(date -d '1 hour ago' +%d/%m/%Y)" "$(date -d '1 hour ago' +%H:%M)"
  for p in $(seq 1 10); do
    printf '[file%d]\nurl=%spkg%d.zip\ntargetdir={TMP}\\Korvl\nfilesize=%d\n' "$p" "$base_url" "$p" \
      "$(stat -c %s "$release/pkg$p.zip")"
  done
} >"$release/KVUpdate7.inf"
mkdir -p "$work/keys"
release_key=$("$build/tools/kvrelease" keygen "$work/keys/release.key" | sed -n 's/^release_key=//p')
"$build/tools/kvrelease" hash "$release/KVUpdate7.inf" "$release" >/dev/null
"$build/tools/kvrelease" sign "$work/keys/release.key" "$release/KVUpdate7.inf" >/dev/null

cp "$build/bin/KVUpdate.exe" "$install/"
cp "$server/ca.pem" "$install/update-ca.pem"
key="bench key $(openssl rand -hex 4)"
scrambled=$(printf '%s\n%s\n' "$password" "$key" | "$build/tools/scramble_password")
printf '[Update]\nhost=127.0.0.1:%s\naccount=%s\npassword=%s\nkey=%s\nca_bundle=%s\nrelease_key=%s\n' \
  "$port" "$account" "$scrambled" "$key" "$install/update-ca.pem" "$release_key" >"$install/KVUpdate.ini"
mkdir -p "$work/home0/Documents/korvl7"
printf '[Settings]\nfolder=%s\n' "$data" >"$work/home0/Documents/korvl7/settings_folder.txt"

unset DISPLAY
demo_start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }
export BENCH_WORK=$work BENCH_INSTALL=$install BENCH_DATA=$data BENCH_URL=$base_url BENCH_ROUNDS=$rounds
export BENCH_FLOOR=$build/bench/window_program/bare_window BENCH_USER=$account BENCH_PASSWORD=$password BENCH_CA=$server/ca.pem
python3 "$repo/bench/window_program/rounds.py"
echo "on two cores (taskset -c 0,1):"
taskset -c 0,1 python3 "$repo/bench/window_program/rounds.py"
