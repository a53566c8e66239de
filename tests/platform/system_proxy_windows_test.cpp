// The proxy of the user's Internet settings, taken when the program names
// none: the settings are written where the system keeps them and a transfer
// is seen going through a recording proxy, or not.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/InternetSession.h"
#include "platform/windows/WideText.h"
#include "tests/peers/SharedPeers.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

constexpr DWORD kDirect = 1, kFixedProxy = 2, kScript = 4;

// The current user's registry, for this program only, in a key of its own:
// no other program of the session sees the settings written here.
class TStandInUserRegistry {
 public:
  TStandInUserRegistry() {
    const std::wstring name = L"Software\\KorvelTests\\user-" + std::to_wstring(GetCurrentProcessId());
    name_ = name;
    RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, root_);
  }
  ~TStandInUserRegistry() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }
  TStandInUserRegistry(const TStandInUserRegistry&) = delete;
  TStandInUserRegistry& operator=(const TStandInUserRegistry&) = delete;

  // The connection settings as the system's settings dialog stores them.
  void SetConnection(DWORD flags, const std::string& proxy, const std::string& bypass,
                     const std::string& script) {
    std::string blob;
    auto add_number = [&](DWORD n) { blob.append(reinterpret_cast<const char*>(&n), sizeof n); };
    auto add_text = [&](const std::string& text) {
      add_number(DWORD(text.size()));
      blob += text;
    };
    add_number(0x46);
    add_number(0);  // how often they were changed
    add_number(flags);
    add_text(proxy);
    add_text(bypass);
    add_text(script);
    blob.append(32, '\0');
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root_,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(blob.data()), DWORD(blob.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

 private:
  std::wstring name_;
  HKEY root_ = nullptr;
};

class SystemProxyTest : public TestWithNginxAndFaults {};

// Through the fault server, which echoes the absolute-form request of a
// proxy; straight to nginx, which has no /echo.
TEST_F(SystemProxyTest, TheUsersSettingsChooseTheProxyForEachAddress) {
  const std::string proxy = faults_->HostPort();
  const std::string through = "http://update.invalid/echo";  // only a proxy can answer it
  const std::string direct = nginx_->HttpUrl("/echo");
  const std::string local = "http://localhost:" + direct.substr(direct.rfind(':') + 1);
  nginx_->WriteDoc("to-proxy.pac", "function FindProxyForURL(url, host) { return 'PROXY " + proxy + "'; }");
  nginx_->WriteDoc("direct.pac", "function FindProxyForURL(url, host) { return 'DIRECT'; }");
  struct Case {
    const char* what;
    DWORD flags;
    std::string proxy, bypass, script, url;
    bool through_proxy;
  } cases[] = {
      {"a fixed proxy", kFixedProxy, proxy, "", "", through, true},
      {"the entry for the scheme", kFixedProxy, "https=127.0.0.1:1 http=" + proxy, "", "", through, true},
      {"no entry for the scheme", kFixedProxy, "https=" + proxy, "", "", direct, false},
      {"an exception", kFixedProxy, proxy, "*.example;127.0.0.*", "", direct, false},
      {"<local>", kFixedProxy, proxy, "<local>", "", local, false},
      {"an exception for another host", kFixedProxy, proxy, "127.0.0.2", "", direct, true},
      {"no proxy set", kDirect, "", "", "", direct, false},
      {"a script", kScript, "", "", nginx_->HttpUrl("/to-proxy.pac"), through, true},
      {"a script that goes direct", kScript | kFixedProxy, proxy, "", nginx_->HttpUrl("/direct.pac"), direct,
       false},
      {"a script not found, then the fixed proxy", kScript | kFixedProxy, proxy, "",
       nginx_->HttpUrl("/missing.pac"), through, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStandInUserRegistry registry;
    registry.SetConnection(c.flags, c.proxy, c.bypass, c.script);
    TInternetOptions options;
    options.connect_timeout_ms = 3000;
    TInternetSession session(options);
    auto request = session.OpenRequest(c.url);
    ASSERT_TRUE(request) << session.LastError().detail;
    std::string echo(4096, '\0');
    echo.resize(size_t(std::max(0L, request->Read(echo.data(), echo.size()))));
    if (c.through_proxy)
      EXPECT_EQ(echo.rfind("GET " + c.url + " HTTP/1.1\r\n", 0), 0u) << echo;
    else
      EXPECT_EQ(request->Status(), 404) << echo;
  }
}

// The environment's proxy variables are Linux's way; here the user's settings decide.
TEST_F(SystemProxyTest, TheEnvironmentsProxyIsNotTaken) {
  TStandInUserRegistry registry;
  registry.SetConnection(kDirect, "", "", "");
  ScopedEnv http_proxy("http_proxy", "http://" + faults_->HostPort());
  TInternetSession session({});
  auto request = session.OpenRequest(nginx_->HttpUrl("/echo"));
  ASSERT_TRUE(request) << session.LastError().detail;
  EXPECT_EQ(request->Status(), 404);
}

}  // namespace
