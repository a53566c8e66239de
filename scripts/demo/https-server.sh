# Sourced by run-demo.sh: an update server of its own on 127.0.0.1, nginx
# over HTTPS with Basic authentication, with a CA made for it alone.

# demo_make_ca DIR: ca.pem (the CA the updater is to trust) and server.pem /
# server.key for 127.0.0.1, valid for two days. libcurl over Schannel checks
# a certificate's DNS names alone, so the address is a DNS name too.
# The CA signs with RSA: Wine's certificate chains, which the Windows demo
# meets, now and then reject an ECDSA signature as invalid.
demo_make_ca() {
  local d=$1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$d/ca.key" \
    -out "$d/ca.pem" -days 2 -subj "/CN=Korvel Demo CA" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$d/server.key" \
    -out "$d/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$d/server.ext"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
    -out "$d/server.pem" -days 2 -extfile "$d/server.ext" 2>/dev/null
}

# demo_free_port: a port of 127.0.0.1 that nobody listens on at the moment.
demo_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# demo_write_nginx_conf DIR PORT USER PASSWORD: DIR/docroot served on PORT, all
# of it behind the account.
demo_write_nginx_conf() {
  local d=$1 port=$2
  mkdir -p "$d/docroot" "$d/temp"
  printf '%s:%s\n' "$3" "$(printf '%s\n' "$4" | openssl passwd -apr1 -stdin)" >"$d/htpasswd"
  cat >"$d/nginx.conf" <<CONF
daemon off;
master_process off;
error_log $d/error.log info;
pid $d/nginx.pid;
events { worker_connections 64; }
http {
  access_log $d/access.log;
  client_body_temp_path $d/temp/body;
  proxy_temp_path $d/temp/proxy;
  fastcgi_temp_path $d/temp/fastcgi;
  uwsgi_temp_path $d/temp/uwsgi;
  scgi_temp_path $d/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl;
    server_name 127.0.0.1 localhost;
    ssl_certificate $d/server.pem;
    ssl_certificate_key $d/server.key;
    root $d/docroot;
    auth_basic "Korvel updates";
    auth_basic_user_file $d/htpasswd;
  }
}
CONF
}

# demo_start_nginx DIR: starts nginx in the background and sets NGINX_PID; true
# once it listens (it writes its pid file only when every listener is bound).
demo_start_nginx() {
  local d=$1
  rm -f "$d/nginx.pid"
  /usr/sbin/nginx -p "$d" -c "$d/nginx.conf" >"$d/nginx.out" 2>&1 &
  NGINX_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$d/nginx.pid" ] && return 0
    kill -0 "$NGINX_PID" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
