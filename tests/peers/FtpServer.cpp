/*
 * Lays out the served folder, runs the FTP script on it as a child process and keeps the port the
 * child announces, so a failed start leaves port 0 and Ok() false.
 */
#include "tests/peers/FtpServer.h"

FtpServer::FtpServer(Refusal refusal) {
  std::filesystem::create_directories(Root());
  std::vector<std::string> argv = {SystemPython(), (PeerScriptDir() / "ftp_server.py").string(),
                                   Root().string(), user_, password_};
  if (refusal == Refusal::kEchoesPassword) argv.push_back("--echo-password");
  port_ = process_.Start(argv, dir_ / "ftp.log", true);
}

std::filesystem::path FtpServer::WriteFile(std::string_view relative, std::string_view bytes) const {
  return dir_.Write(std::string("root/") + std::string(relative), bytes);
}

std::string FtpServer::LogText() const { return ReadFileBytes(dir_ / "ftp.log"); }
