#include "tests/peers/FtpServer.h"

FtpServer::FtpServer() {
  std::filesystem::create_directories(Root());
  port_ = process_.Start(
      {SystemPython(), (PeerScriptDir() / "ftp_server.py").string(), Root().string(), user_, password_},
      dir_ / "ftp.log", true);
}

std::filesystem::path FtpServer::WriteFile(std::string_view relative, std::string_view bytes) const {
  return dir_.Write(std::string("root/") + std::string(relative), bytes);
}

std::string FtpServer::LogText() const { return ReadFileBytes(dir_ / "ftp.log"); }
