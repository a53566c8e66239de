/*
 * Runs nginx out of one temporary directory that holds its certificates, password file, config,
 * logs and documents. The constructor makes the certificates and password file first, since the
 * config names them, then goes through up to five rounds of picking ports, writing the config and
 * starting the process. error_ carries the outcome: it stays empty when the server is up, and a
 * failing step leaves its message there. The URL methods only join a stored port to a path, and
 * the access log is read from disk anew on each call.
 */
#include "tests/peers/NginxServer.h"

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/HostPath.h"
#include "tests/support/Subprocess.h"

namespace {

const char* const kNginx = "/usr/sbin/nginx";

// An empty result means success, so callers can store it in error_ as it is. The message reads
// argv[1], so a command needs at least two elements.
std::string Run(const std::vector<std::string>& argv) {
  CommandResult r = RunCommand(argv);
  return r.exit_code == 0 ? std::string() : argv[0] + " " + argv[1] + " failed: " + r.output;
}

}  // namespace

NginxServer::NginxServer() {
  std::filesystem::create_directories(DocRoot());
  // The config puts nginx's temp paths below this directory; nginx creates their last level
  // itself, but not the parent.
  std::filesystem::create_directories(dir_ / "temp");
  if (!MakeCertificates() || !MakePasswordFile()) return;
  // The ports are only reserved by a moment's bind, so another program may take
  // one first: try again with new ones.
  for (int attempt = 0; attempt < 5; ++attempt) {
    http_port_ = FreeLoopbackPort();
    https_port_ = FreeLoopbackPort();
    wrong_name_port_ = FreeLoopbackPort();
    expired_port_ = FreeLoopbackPort();
    // The set drops duplicates: 5001, 5002, 5001, 5003 leaves three ports, and the round is given
    // up, though it still counts towards the five.
    const std::set<int> ports = {http_port_, https_port_, wrong_name_port_, expired_port_};
    if (ports.size() < 4) continue;
    WriteConfig();
    // A pid file left by an earlier round would make OwnsItsPorts() return true before the new
    // process has bound anything.
    std::filesystem::remove(dir_ / "nginx.pid");
    if (!process_.Start({kNginx, "-p", dir_.path().string(), "-c", (dir_ / "nginx.conf").string()},
                        dir_ / "nginx.out", false)) {
      error_ = "cannot start nginx";
      return;
    }
    if (OwnsItsPorts() && WaitForPort(http_port_) && WaitForPort(https_port_) &&
        WaitForPort(wrong_name_port_) && WaitForPort(expired_port_))
      return;
    // The next round rewrites nginx.conf and starts process_ again, so this nginx has to be gone
    // first.
    process_.Stop();
  }
  error_ = "nginx did not start: " + ReadFileBytes(dir_ / "error.log") + ReadFileBytes(dir_ / "nginx.out");
}

NginxServer::~NginxServer() { process_.Stop(); }

// nginx writes its pid file only once every listener is bound; while a bind
// fails it retries for seconds, during which another program's server answers
// on the port, so an open port alone proves nothing.
bool NginxServer::OwnsItsPorts() {
  // The wait ends early when nginx exits; one that keeps running without a pid file costs the full
  // 15 seconds of this round.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline && process_.Running()) {
    if (std::filesystem::exists(dir_ / "nginx.pid")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Commands are collected in steps and run in order at the end. The CA comes first because each
// later signing reads ca.pem and ca.key.
bool NginxServer::MakeCertificates() {
  auto p = [&](const char* name) { return (dir_ / name).string(); };
#ifdef _WIN32
  // Wine's certificate chains reject an ECDSA signature now and then (a few
  // certificates in a hundred) as invalid: the CA that signs signs with RSA there.
  const std::vector<std::string> ca_key = {"-newkey", "rsa:2048"};
#else
  const std::vector<std::string> ca_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};
#endif
  std::vector<std::string> make_ca = {"openssl", "req", "-x509"};
  make_ca.insert(make_ca.end(), ca_key.begin(), ca_key.end());
  // -nodes leaves the key unencrypted, so no command stops to ask for a passphrase.
  make_ca.insert(make_ca.end(), {"-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
                                 "/CN=Korvel Test CA"});
  std::vector<std::vector<std::string>> steps = {
      make_ca,
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", p("unrelated-ca.key"), "-out", p("unrelated-ca.pem"), "-days", "2", "-subj",
       "/CN=Korvel Unrelated CA"}};
  // A certificate of the test CA for `names` as <base>.key and <base>.pem.
  auto issue = [&](const std::string& base, const std::string& common_name, const std::string& names,
                   const char* days = "2") {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. The names have to come from here, as the request below carries only a
    // common name.
    std::ofstream(dir_ / (base + ".ext")) << "subjectAltName=" << names << "\n"
                                          << "basicConstraints=CA:FALSE\n"
                                             "extendedKeyUsage=serverAuth\n";
    const std::string stem = p(base.c_str());
    steps.push_back({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", stem + ".key", "-out", stem + ".csr", "-subj", "/CN=" + common_name});
    steps.push_back({"openssl", "x509", "-req", "-in", stem + ".csr", "-CA", p("ca.pem"), "-CAkey",
                     p("ca.key"), "-CAcreateserial", "-out", stem + ".pem", "-days", days, "-extfile",
                     stem + ".ext"});
  };
  // libcurl over Schannel checks a certificate's DNS names alone, also for an
  // address, so the address is given as a DNS name too.
  issue("server", "127.0.0.1", "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost");
  issue("other", "update.other.invalid", "DNS:update.other.invalid");
  // Ended a day before it was issued: expired from the start.
  issue("expired", "127.0.0.1", "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost", "-1");
  for (const auto& step : steps) {
    error_ = Run(step);
    if (!error_.empty()) return false;
  }
  return true;
}

bool NginxServer::MakePasswordFile() {
  CommandResult r = RunCommand({"openssl", "passwd", "-apr1", password_});
  if (r.exit_code != 0) {
    error_ = "openssl passwd failed: " + r.output;
    return false;
  }
  // The output of openssl already ends in a newline, which completes the "user:hash" line.
  std::ofstream(dir_ / "htpasswd") << user_ << ":" << r.output;
  return true;
}

void NginxServer::WriteConfig() {
  const std::string d = HostPath(dir_.path());
  std::ofstream conf(dir_ / "nginx.conf");
  // With no daemon and no master process, nginx stays the very process that process_ started, so
  // Running() and Stop() act on the server itself. In the locations below, "break" strips the
  // prefix but stays in the location, so authentication or SSI still applies; SSI drops the
  // Content-Length, which makes the reply chunked.
  conf << "daemon off;\n"
          "master_process off;\n"
          "error_log "
       << d << "/error.log info;\n"
       << "pid " << d << "/nginx.pid;\n"
       << "events { worker_connections 256; }\n"
          "http {\n"
          "  log_format kv escape=none '$connection $request_method $request_uri $status $body_bytes_sent "
          "\"$http_range\" \"$http_if_range\"';\n"
          "  access_log "
       << d << "/access.log kv;\n"
       << "  client_body_temp_path " << d << "/temp/body;\n"
       << "  proxy_temp_path " << d << "/temp/proxy;\n"
       << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
       << "  scgi_temp_path " << d << "/temp/scgi;\n"
       << "  default_type application/octet-stream;\n"
          "  sendfile on;\n"
          "  keepalive_requests 10000;\n"
          "  server {\n"
          "    listen 127.0.0.1:"
       << http_port_ << ";\n"
       << "    listen 127.0.0.1:" << https_port_ << " ssl;\n"
       << "    server_name localhost 127.0.0.1;\n"
          "    ssl_certificate "
       << d << "/server.pem;\n"
       << "    ssl_certificate_key " << d << "/server.key;\n"
       << "    root " << d << "/docroot;\n"
       << "    location /private/ {\n"
          "      auth_basic \"Korvel test\";\n"
          "      auth_basic_user_file "
       << d << "/htpasswd;\n"
       << "      rewrite ^/private/(.*)$ /$1 break;\n"
          "    }\n"
          "    location /chunked/ {\n"
          "      ssi on;\n"
          "      ssi_types *;\n"
          "      rewrite ^/chunked/(.*)$ /$1 break;\n"
          "    }\n"
          "    location /redirect/ { rewrite ^/redirect/(.*)$ /$1 redirect; }\n"
          "    location /to-http/ { rewrite ^/to-http/(.*)$ http://127.0.0.1:"
       << http_port_ << "/$1 redirect; }\n"
       << "  }\n"
       << "  server {\n"
          "    listen 127.0.0.1:"
       << wrong_name_port_ << " ssl;\n"
       << "    ssl_certificate " << d << "/other.pem;\n"
       << "    ssl_certificate_key " << d << "/other.key;\n"
       << "    root " << d << "/docroot;\n"
       << "  }\n"
       << "  server {\n"
          "    listen 127.0.0.1:"
       << expired_port_ << " ssl;\n"
       << "    ssl_certificate " << d << "/expired.pem;\n"
       << "    ssl_certificate_key " << d << "/expired.key;\n"
       << "    root " << d << "/docroot;\n"
       << "  }\n"
          "}\n";
}

std::string NginxServer::HttpUrl(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(path);
}

std::string NginxServer::HttpsUrl(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(https_port_) + std::string(path);
}

std::string NginxServer::WrongNameHttpsUrl(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(wrong_name_port_) + std::string(path);
}

std::string NginxServer::ExpiredHttpsUrl(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(expired_port_) + std::string(path);
}

std::filesystem::path NginxServer::WriteDoc(std::string_view relative, std::string_view bytes) const {
  // The prefix must match DocRoot() and the root in the config; all four listeners share it, so
  // "a.bin" is served as /a.bin on each.
  return dir_.Write(std::string("docroot/") + std::string(relative), bytes);
}

// nginx logs a request when it finishes, so lines follow the order of completion, and one may
// appear shortly after the client has its reply.
std::vector<std::string> NginxServer::AccessLogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(AccessLog()));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}
