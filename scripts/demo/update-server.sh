# Sourced by the demos: the update server with its signed sample release, and
# the settings an installation needs to update from it. Needs https-server.sh.

# demo_serve_sample_release DIR KVRELEASE [PROGRAM]: makes the CA, serves
# DIR/server/docroot from an nginx of its own (NGINX_PID) behind a fresh
# account, and publishes there a sample release made in DIR/release, signed,
# published and verified with KVRELEASE, PROGRAM being its Korvel7.exe. Sets port, account, password, key,
# release_key, base_url and release; the private key stays in DIR/keys.
demo_serve_sample_release() {
  local d=$1 tool=$2 program=${3:-} started=false
  server=$d/server
  mkdir -p "$server" "$d/keys" "$d/out"
  account=kvdemo
  password=$(openssl rand -hex 8)
  key="Korvel demo key $(openssl rand -hex 4)"
  demo_make_ca "$server"
  for _ in 1 2 3; do  # a free port may be taken before nginx binds it
    port=$(demo_free_port)
    demo_write_nginx_conf "$server" "$port" "$account" "$password"
    if demo_start_nginx "$server"; then
      started=true
      break
    fi
    kill "$NGINX_PID" 2>/dev/null || true
  done
  if ! $started; then
    echo "nginx did not start:" >&2
    cat "$server/error.log" "$server/nginx.out" >&2 2>/dev/null || true
    return 1
  fi
  base_url="https://127.0.0.1:$port/downloads/version7/"
  release=$server/docroot/downloads/version7
  # Made in the publisher's own folder, then published into the served one.
  bash scripts/demo/sample-release.sh "$d/release" "$base_url" "$tool" ${program:+"$program"} >"$d/out/sign.log"
  # Signed as a publisher would: the private key stays off the server; the
  # installation gets the public key and takes only releases it signed.
  release_key=$("$tool" keygen "$d/keys/release.key" | sed -n 's/^release_key=//p')
  "$tool" check "$d/release" >>"$d/out/sign.log"
  "$tool" sign "$d/keys/release.key" "$d/release" >>"$d/out/sign.log"
  mkdir -p "$release"
  "$tool" publish "$d/release" "$release" >>"$d/out/sign.log"
  if ! KVRELEASE_PASSWORD=$password "$tool" verify "$base_url" --account "$account" --ca-bundle "$server/ca.pem" \
    --key "$d/keys/release.key.pub" >>"$d/out/sign.log"; then
    echo "the published release does not verify:" >&2
    cat "$d/out/sign.log" >&2
    return 1
  fi
  echo "update server: $base_url (nginx, Basic auth as $account, certificate of a demo CA)"
  echo "  release signed, published and verified: KVUpdate7.inf.sig and a sha256 for each package;"
  echo "  the installation trusts only that key"
}

# demo_write_updater_ini FILE CA_BUNDLE SCRAMBLER: the updater's settings for
# the server above; CA_BUNDLE as the updater names it, the password scrambled
# with SCRAMBLER as an installation keeps it.
demo_write_updater_ini() {
  local scrambled
  scrambled=$(printf '%s\n%s\n' "$password" "$key" | "$3")
  cat >"$1" <<INI
[Update]
host=127.0.0.1:$port
account=$account
password=$scrambled
key=$key
ca_bundle=$2
release_key=$release_key
INI
}

# demo_tamper_release: the control file changed on the server after it was
# signed (a hijacked host or mirror).
demo_tamper_release() {
  sed -i 's/^descr=Korvel Tools 7\.1/descr=Korvel Tools 7.2/' "$release/KVUpdate7.inf"
  touch -d '1 minute' "$release/KVUpdate7.inf"
}

# demo_publish_second_release DIR KVRELEASE: release 7.2 made in DIR/release
# from 7.1 there (kept as DIR/release-7.1), its program and read-me changed,
# with a delta of each package against 7.1; signed, published and verified as
# the first. Sets full_bytes: what its packages would have cost.
demo_publish_second_release() {
  local d=$1 tool=$2 name
  rm -rf "$d/release-7.1"
  cp -a "$d/release" "$d/release-7.1"
  sed -i 's/7\.1/7.2/g' "$d/release/files/Korvel7.exe" "$d/release/files/README.TXT"
  printf 'Fixed in 7.2: the sample says which release it is.\r\n' >>"$d/release/files/README.TXT"
  "$tool" make "$d/release" --base-url "$base_url" --descr $'Korvel Tools 7.2\nSample release' \
    --delta-from "$d/release-7.1" >>"$d/out/sign.log"
  "$tool" check "$d/release" >>"$d/out/sign.log"
  "$tool" sign "$d/keys/release.key" "$d/release" >>"$d/out/sign.log"
  "$tool" publish "$d/release" "$release" >>"$d/out/sign.log"
  KVRELEASE_PASSWORD=$password "$tool" verify "$base_url" --account "$account" --ca-bundle "$server/ca.pem" \
    --key "$d/keys/release.key.pub" >>"$d/out/sign.log"
  full_bytes=0
  for name in $(sed -n 's|^url=.*/||p' "$d/release/KVUpdate7.inf"); do
    full_bytes=$((full_bytes + $(stat -c %s "$d/release/$name")))
  done
  echo "release 7.2 published with a delta of each package against 7.1"
}
