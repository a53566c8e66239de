#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/peers/PeerProcess.h"
#include "tests/support/TempDir.h"

// nginx on free ports of 127.0.0.1, plain HTTP and HTTPS, with a test CA and a
// server certificate for 127.0.0.1 and localhost made for this run; a third
// port serves the same files over HTTPS with a certificate of the same CA for
// another name only, and a fourth with one that has expired. Paths served:
//   /<file>             the document root (WriteDoc)
//   /private/<file>     the same files behind Basic authentication (User/Password)
//   /chunked/<file>     the same files sent chunked, without a Content-Length
//   /redirect/<file>    302 to /<file> on the same listener
//   /to-http/<file>     302 to /<file> on the plain HTTP listener
// Files are served with ETag and Last-Modified, and byte ranges with If-Range.
// The access log has one line per request: "<connection number> <method> <uri>
// <status> <body bytes sent> "<Range>" "<If-Range>"" ("-" for a header not sent).
class NginxServer {
 public:
  NginxServer();
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }  // why it did not start

  std::string HttpUrl(std::string_view path = "/") const;
  std::string HttpsUrl(std::string_view path = "/") const;
  // The listener whose certificate names another host.
  std::string WrongNameHttpsUrl(std::string_view path = "/") const;
  // The listener whose certificate has expired.
  std::string ExpiredHttpsUrl(std::string_view path = "/") const;
  int HttpPort() const { return http_port_; }
  int HttpsPort() const { return https_port_; }
  std::filesystem::path DocRoot() const { return dir_ / "docroot"; }
  std::filesystem::path WriteDoc(std::string_view relative, std::string_view bytes) const;
  std::filesystem::path CaBundle() const { return dir_ / "ca.pem"; }
  // A CA of its own that issued none of the server's certificates.
  std::filesystem::path UnrelatedCaBundle() const { return dir_ / "unrelated-ca.pem"; }
  std::filesystem::path AccessLog() const { return dir_ / "access.log"; }
  std::vector<std::string> AccessLogLines() const;
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }

 private:
  bool MakeCertificates();
  bool MakePasswordFile();
  bool OwnsItsPorts();
  void WriteConfig();

  TempDir dir_;
  PeerProcess process_;
  int http_port_ = 0, https_port_ = 0, wrong_name_port_ = 0, expired_port_ = 0;
  std::string user_ = "kvuser", password_ = "Tr0ub4dor&3";
  std::string error_;
};
