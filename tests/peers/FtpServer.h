#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/peers/PeerProcess.h"
#include "tests/support/TempDir.h"

// An FTP server (pyftpdlib) on a free port of 127.0.0.1 serving Root() to one
// account and to anonymous users, read-only; passive data ports are on 127.0.0.1 too. Its log
// (FTP commands, one per line) is Log().
class FtpServer {
 public:
  enum class Refusal {
    kPlain,           // "530 Authentication failed."
    kEchoesPassword,  // "530 Login incorrect for password <what was sent, lower-cased>"
  };
  explicit FtpServer(Refusal refusal = Refusal::kPlain);
  ~FtpServer() = default;
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  bool Ok() const { return port_ > 0; }
  int Port() const { return port_; }
  std::filesystem::path Root() const { return dir_ / "root"; }
  std::filesystem::path WriteFile(std::string_view relative, std::string_view bytes) const;
  std::string LogText() const;
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }

 private:
  TempDir dir_;
  PeerProcess process_;
  int port_ = 0;
  std::string user_ = "kvftp", password_ = "ftp-S3cret";
};
