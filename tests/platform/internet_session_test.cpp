// The Internet session against real servers on 127.0.0.1: nginx (HTTP, HTTPS,
// Basic authentication), pyftpdlib, and a Python server that misbehaves on request.
#include "platform/InternetSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/FtpServer.h"
#include "tests/peers/SharedPeers.h"
#include "tests/support/HostPath.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

// ReadAll asks for blocks of this size and ExpectedReads counts in them, so the two stay in step.
constexpr size_t kBlock = 4096;

// The term i * 7 alone repeats every 256 bytes, which would make all blocks alike. Adding i / 4096
// shifts each block by one: byte 0 is 0, byte 4096 is 1. A lost, doubled or swapped block
// therefore shows in the comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 4096) % 256);
  return s;
}

// The fault server's body bytes.
std::string FaultPattern(size_t n) {
  // Has to match what the server sends byte for byte. As 251 does not divide 4096, neighbouring
  // blocks differ: byte 4096 is 80, not 0.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(i % 251);
  return s;
}

// Packs three bytes into 24 bits and writes them as four letters of 6 bits, with '=' for those
// that have no input byte. "Ma" gives v = 0x4D6100, the indexes 19, 22 and 4, and so "TWE=".
std::string Base64(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // The cast to uint8_t keeps a byte above 0x7F from being sign-extended into the other bits of
    // v.
    unsigned v = unsigned(uint8_t(in[i])) << 16;
    if (i + 1 < in.size()) v |= unsigned(uint8_t(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= unsigned(uint8_t(in[i + 2]));
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? abc[v & 63] : '=';
  }
  return out;
}

// Keeps the bytes and the size of each read apart, so a test can check how the data was cut into
// blocks as well as what it was.
struct Received {
  std::string data;
  std::vector<long> reads;  // every Read result, the last one included
};

// Reads as the engine does: 4,096-byte blocks until a read gives 0 or -1.
Received ReadAll(TInternetReader& reader, size_t max_reads = 1 << 20) {
  // max_reads bounds a transfer that does not end. If the bound is reached, the last entry in
  // reads is positive, which is how a caller can tell.
  Received r;
  std::vector<char> buf(kBlock);
  for (size_t i = 0; i < max_reads; ++i) {
    long got = reader.Read(buf.data(), buf.size());
    // Stored before the test for the end, so reads.back() is the closing 0 or -1 of a finished
    // transfer.
    r.reads.push_back(got);
    if (got <= 0) break;
    r.data.append(buf.data(), size_t(got));
  }
  return r;
}

// Full blocks, then the rest, then the empty read.
std::vector<long> ExpectedReads(size_t size) {
  // 10000 bytes give 4096, 4096, 1808, 0; a multiple of the block size has no short read, and size
  // 0 gives a single 0. Comparing with this list demands that Read fills the block until the data
  // runs out.
  std::vector<long> reads(size / kBlock, long(kBlock));
  if (size % kBlock) reads.push_back(long(size % kBlock));
  reads.push_back(0);
  return reads;
}

// The starting point for the tests here: it trusts the test CA, so HTTPS to nginx can be verified.
// Tests that need another policy or time-out change their own copy before they make the session.
TInternetOptions Options(const NginxServer& nginx) {
  TInternetOptions o;
  o.agent = "TUpdateEngine";
  o.ca_bundle = nginx.CaBundle().string();
  o.receive_timeout_ms = 10000;
  return o;
}

// Adds nothing to its base, which supplies nginx_ for proper answers and faults_ for broken or
// echoed ones.
class HttpSessionTest : public TestWithNginxAndFaults {};

TEST_F(HttpSessionTest, DownloadsInFullBlocksOverHttpAndHttps) {
  struct Case {
    bool https;
    size_t size;
  };
  // The sizes cover a short last block, an exact multiple of the block, an empty body and one of
  // many blocks.
  for (Case c : {Case{false, 10000}, Case{true, 10000}, Case{false, 3 * kBlock}, Case{true, 0},
                 Case{false, 0}, Case{true, 5 * 1024 * 1024 + 17}}) {
    SCOPED_TRACE((c.https ? "https " : "http ") + std::to_string(c.size));
    const std::string name = "file-" + std::to_string(c.size) + ".bin";
    nginx_->WriteDoc(name, Pattern(c.size));
    TInternetSession session(Options(*nginx_));
    auto request = session.OpenRequest(c.https ? nginx_->HttpsUrl("/" + name) : nginx_->HttpUrl("/" + name));
    ASSERT_TRUE(request) << session.LastError().text << " / " << session.LastError().detail;
    EXPECT_EQ(request->Status(), 200);
    EXPECT_EQ(request->StatusText(), "OK");
    EXPECT_EQ(request->ContentLength(), int64_t(c.size));
    Received r = ReadAll(*request);
    EXPECT_EQ(r.reads, ExpectedReads(c.size));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(r.data == Pattern(c.size));
    EXPECT_EQ(request->Read(r.data.data(), 1), 0) << "the end stays the end";
  }
}

// A length of -1 means unknown. The blocks must still come full, whatever the chunks of the
// server: 4096, 4096, 808, 0.
TEST_F(HttpSessionTest, ChunkedAnswerHasNoLength) {
  nginx_->WriteDoc("chunky.txt", Pattern(9000));
  TInternetSession session(Options(*nginx_));
  auto request = session.OpenRequest(nginx_->HttpsUrl("/chunked/chunky.txt"));
  ASSERT_TRUE(request) << session.LastError().detail;
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(request->ContentLength(), -1);
  Received r = ReadAll(*request);
  EXPECT_EQ(r.reads, ExpectedReads(9000));
  EXPECT_TRUE(r.data == Pattern(9000));
}

// An HTTP error is an answer like another: the request opens, and status, length and the body of
// the error page can be read. Only a transfer that fails gives no request.
TEST_F(HttpSessionTest, ErrorStatusComesWithItsText) {
  TInternetSession session(Options(*nginx_));
  auto request = session.OpenRequest(nginx_->HttpUrl("/no-such-file.inf"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Status(), 404);
  EXPECT_EQ(request->StatusText(), "Not Found");
  EXPECT_GT(request->ContentLength(), 0);
  Received r = ReadAll(*request);
  EXPECT_EQ(r.reads.back(), 0);
  EXPECT_NE(r.data.find("404"), std::string::npos);
}

// The session does not turn a 401 into an error, so a wrong password shows in Status alone. The
// header text ends with an empty line of its own, which must not spoil the request.
TEST_F(HttpSessionTest, BasicAuthenticationHeader) {
  nginx_->WriteDoc("secret.inf", "[update]\nversion=7\n");
  struct Case {
    std::string headers;
    int status;
  };
  const std::string good = Base64(nginx_->User() + ":" + nginx_->Password());
  for (const Case& c :
       {Case{"", 401}, Case{"Authorization: Basic " + Base64("kvuser:wrong") + "\r\n\r\n", 401},
        Case{"Authorization: Basic " + good + "\r\n\r\n", 200}}) {
    SCOPED_TRACE(c.headers);
    TInternetSession session(Options(*nginx_));
    THttpRequestOptions options;
    options.extra_headers = c.headers;
    auto request = session.OpenRequest(nginx_->HttpsUrl("/private/secret.inf"), options);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Status(), c.status);
    Received r = ReadAll(*request);
    if (c.status == 200) {
      EXPECT_EQ(r.data, "[update]\nversion=7\n");
    }
  }
}

enum class Trust {
  kSystemStore,  // no CA bundle: the system's own roots, which do not know the test CA
  kTestCa,
  kUnrelatedCa,  // a bundle of a CA that issued none of the server's certificates
};

// One row of the policy tables: which checks are on, which roots are known, which certificate the
// server shows, and what must come of it.
struct CertificateCase {
  const char* name;
  bool verify;
  Trust trust;
  bool wrong_name;  // a certificate of the test CA for another host
  int error;        // ieNone: the request opens
};

// Opens /cert.txt under one policy. The caller must have written "trusted" to that document first,
// as the body is compared with it.
void ExpectCertificatePolicy(const NginxServer& nginx, const CertificateCase& c) {
  SCOPED_TRACE(c.name);
  TInternetOptions o = Options(nginx);
  o.verify_certificates = c.verify;
  // Options has already set the test CA, so kTestCa needs no line here; the other two clear or
  // replace it.
  if (c.trust == Trust::kSystemStore) o.ca_bundle.clear();
  if (c.trust == Trust::kUnrelatedCa) o.ca_bundle = nginx.UnrelatedCaBundle().string();
  TInternetSession session(o);
  auto request =
      session.OpenRequest(c.wrong_name ? nginx.WrongNameHttpsUrl("/cert.txt") : nginx.HttpsUrl("/cert.txt"));
  // Not an ASSERT: the branches below follow what really happened, so a wrong outcome is also
  // described by its body or its error.
  EXPECT_EQ(bool(request), c.error == ieNone);
  if (request) {
    EXPECT_EQ(ReadAll(*request).data, "trusted");
  } else {
    EXPECT_EQ(session.LastError().code, c.error) << session.LastError().detail;
    EXPECT_FALSE(session.LastError().text.empty());
  }
}

// The last row fixes which fault is reported when both the name and the issuer are wrong: the
// issuer, as ieInvalidCa. With checking off, neither an unknown issuer nor another host's name
// stops the request.
TEST_F(HttpSessionTest, CertificatePolicy) {
  nginx_->WriteDoc("cert.txt", "trusted");
  for (const CertificateCase& c : {
           CertificateCase{"not checked", false, Trust::kSystemStore, false, ieNone},
           CertificateCase{"trusted", true, Trust::kTestCa, false, ieNone},
           CertificateCase{"another name", true, Trust::kTestCa, true, ieCertNameInvalid},
           CertificateCase{"another name, not checked", false, Trust::kTestCa, true, ieNone},
           CertificateCase{"a bundle of another CA", true, Trust::kUnrelatedCa, false, ieInvalidCa},
           CertificateCase{"another name, a bundle of another CA", true, Trust::kUnrelatedCa, true,
                           ieInvalidCa},
       })
    ExpectCertificatePolicy(*nginx_, c);
}

// Kept apart from CertificatePolicy so that the skip under Wine costs these two rows and no
// others.
TEST_F(HttpSessionTest, SystemStoreDoesNotKnowTheTestCa) {
  if (UnderWine()) GTEST_SKIP() << "Wine's secure channel takes any certificate when it checks one itself";
  nginx_->WriteDoc("cert.txt", "trusted");
  for (const CertificateCase& c : {
           CertificateCase{"unknown issuer", true, Trust::kSystemStore, false, ieInvalidCa},
           CertificateCase{"another name from an unknown issuer", true, Trust::kSystemStore, true,
                           ieInvalidCa},
       })
    ExpectCertificatePolicy(*nginx_, c);
}

// The same redirect to plain HTTP is refused when the request began with HTTPS and followed when
// it began with HTTP. A redirect loop ends with the same error code as the refused downgrade.
TEST_F(HttpSessionTest, RedirectsAreFollowedButNeverDowngraded) {
  nginx_->WriteDoc("moved.txt", "arrived");
  TInternetSession session(Options(*nginx_));
  auto request = session.OpenRequest(nginx_->HttpsUrl("/redirect/moved.txt"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(request->ContentLength(), 7);
  EXPECT_EQ(ReadAll(*request).data, "arrived");

  EXPECT_FALSE(session.OpenRequest(nginx_->HttpsUrl("/to-http/moved.txt")));
  EXPECT_EQ(session.LastError().code, ieRedirectFailed) << session.LastError().detail;
  auto plain = session.OpenRequest(nginx_->HttpUrl("/to-http/moved.txt"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(ReadAll(*plain).data, "arrived");

  EXPECT_FALSE(session.OpenRequest(faults_->Url("/loop")));
  EXPECT_EQ(session.LastError().code, ieRedirectFailed);
}

// Headers are those of the final answer, not of a redirect on the way.
TEST_F(HttpSessionTest, HeadersOfTheFinalAnswer) {
  nginx_->WriteDoc("headed.txt", "arrived");
  TInternetSession session(Options(*nginx_));
  auto request = session.OpenRequest(nginx_->HttpsUrl("/redirect/headed.txt"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Header("Content-Length"), "7");
  EXPECT_EQ(request->Header("etag").front(), '"');
  // Header names are looked up without regard to case.
  EXPECT_EQ(request->Header("ETAG"), request->Header("ETag"));
  EXPECT_NE(request->Header("Last-Modified").find(" GMT"), std::string::npos);
  // The redirect on the way carried a Location; finding none here shows its headers were dropped.
  // A header that was not sent reads as an empty string.
  EXPECT_EQ(request->Header("Location"), "");
  EXPECT_EQ(request->Header("X-Not-Sent"), "");
}

// OpenRequest takes http and https alone. Even ftp is refused here, as FTP goes through
// ConnectFtp, and a text without a scheme gets the same error.
TEST_F(HttpSessionTest, OnlyWebAddressesAreRequested) {
  TInternetSession session(Options(*nginx_));
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "no scheme"}) {
    EXPECT_FALSE(session.OpenRequest(url)) << url;
    EXPECT_EQ(session.LastError().code, ieUnrecognizedScheme) << url;
  }
}

TEST_F(HttpSessionTest, ConnectionIsKeptAcrossRequests) {
  nginx_->WriteDoc("a.txt", "first");
  nginx_->WriteDoc("b.txt", "second");
  nginx_->WriteDoc("big.bin", Pattern(4 * 1024 * 1024));
  TInternetSession session(Options(*nginx_));
  // The log is shared with the other tests of the fixture, so lines are counted from here.
  const size_t before = nginx_->AccessLogLines().size();
  for (const char* name : {"/a.txt", "/b.txt", "/a.txt"}) {
    auto request = session.OpenRequest(nginx_->HttpsUrl(name));
    ASSERT_TRUE(request);
    // Reads to the end, since a connection can serve the next request only once the body is done.
    ReadAll(*request);
  }
  {
    // Given up after one block: the transfer must end at once, the session go on.
    auto request = session.OpenRequest(nginx_->HttpsUrl("/big.bin"));
    ASSERT_TRUE(request);
    // Takes 4096 bytes of 4 MiB; the end of this scope then destroys the request with most of the
    // body unread.
    char block[kBlock];
    EXPECT_EQ(request->Read(block, sizeof block), long(kBlock));
  }
  auto after = session.OpenRequest(nginx_->HttpsUrl("/b.txt"));
  ASSERT_TRUE(after);
  EXPECT_EQ(ReadAll(*after).data, "second");
  after.reset();

  // nginx logs a request once it is done with it: the abandoned one only when
  // it notices the closed connection, which may come after the last answer.
  std::vector<std::string> lines = nginx_->AccessLogLines();
  // Polls for up to 500 times 10 ms, about 5 seconds. Five requests are expected: three small
  // ones, the abandoned one and the one after it.
  for (int i = 0; i < 500 && lines.size() < before + 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = nginx_->AccessLogLines();
  }
  ASSERT_EQ(lines.size(), before + 5);
  // The first word of a log line stands for the connection: lines with the same word came over the
  // same one.
  auto connection = [&](size_t i) { return lines[before + i].substr(0, lines[before + i].find(' ')); };
  EXPECT_EQ(connection(0), connection(1));
  EXPECT_EQ(connection(0), connection(2));
  EXPECT_EQ(connection(0), connection(3));
  EXPECT_NE(connection(3), connection(4)) << "a connection left mid-body is not reused";
}

// The fault server sends the request back as its body, so the text of the request itself can be
// checked. The empty line at the end of extra_headers must not cut the head short: Content-Length
// and the body still have to arrive.
TEST_F(HttpSessionTest, RequestCarriesAgentHeadersAndPostBody) {
  TInternetSession session(Options(*nginx_));
  THttpRequestOptions options;
  options.post = true;
  options.body = "app=Korvel&version=7.2";
  options.extra_headers = "Content-Type: application/x-www-form-urlencoded\r\nX-Extra: one\r\n\r\n";
  auto request = session.OpenRequest(faults_->Url("/echo"), options);
  ASSERT_TRUE(request);
  std::string echo = ReadAll(*request).data;
  EXPECT_EQ(echo.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << echo;
  for (const char* part :
       {"\r\nUser-Agent: TUpdateEngine\r\n", "\r\nX-Extra: one\r\n", "\r\nPragma: no-cache\r\n",
        "\r\nContent-Type: application/x-www-form-urlencoded\r\n", "\r\nContent-Length: 22\r\n",
        "\r\n\r\napp=Korvel&version=7.2"})
    EXPECT_NE(echo.find(part), std::string::npos) << part << " in " << echo;
  // No Expect header may be sent, with which a client waits for the server's consent before it
  // sends a body.
  EXPECT_EQ(echo.find("Expect:"), std::string::npos);

  THttpRequestOptions plain;
  plain.bypass_caches = false;
  auto get = session.OpenRequest(faults_->Url("/echo"), plain);
  ASSERT_TRUE(get);
  echo = ReadAll(*get).data;
  EXPECT_EQ(echo.rfind("GET /echo HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(echo.find("Pragma"), std::string::npos);
}

// Covers the forms of a proxy list: a bare host and port, entries by scheme, and spaces or
// semicolons between them. The entries with port 1 are for other schemes, so choosing one by
// mistake would fail. A list with an entry for https alone leaves an http request direct.
TEST_F(HttpSessionTest, NamedProxyAndItsCredentials) {
  struct Case {
    std::string list;
    bool through_proxy;
  };
  const std::string proxy = faults_->HostPort();
  for (const Case& c : {Case{proxy, true}, Case{"https=127.0.0.1:1 http=" + proxy, true},
                        Case{"ftp=127.0.0.1:1;" + proxy, true}, Case{"https=127.0.0.1:1", false}}) {
    SCOPED_TRACE(c.list);
    TInternetOptions o = Options(*nginx_);
    o.proxy = c.list;
    o.proxy_user = "proxy-user";
    o.proxy_password = "proxy-pw";
    o.connect_timeout_ms = 3000;
    TInternetSession session(o);
    // Through the proxy the fault server echoes the absolute-form request; without it nginx answers 404.
    auto request = session.OpenRequest(nginx_->HttpUrl("/echo"));
    ASSERT_TRUE(request) << session.LastError().detail;
    std::string echo = ReadAll(*request).data;
    if (c.through_proxy) {
      EXPECT_EQ(echo.rfind("GET " + nginx_->HttpUrl("/echo") + " HTTP/1.1\r\n", 0), 0u) << echo;
      EXPECT_NE(echo.find("\r\nProxy-Authorization: Basic " + Base64("proxy-user:proxy-pw") + "\r\n"),
                std::string::npos)
          << echo;
    } else {
      EXPECT_EQ(request->Status(), 404);
    }
  }
}

#ifndef _WIN32
// Windows has the user's Internet settings instead (system_proxy_windows_test).
TEST_F(HttpSessionTest, SystemProxyComesFromTheEnvironment) {
  TInternetSession session(Options(*nginx_));
  std::unique_ptr<THttpRequest> request;
  {
    // Set only while the request is opened; the body is read after the variable is restored. The
    // name under .invalid cannot be resolved, so an answer proves that the request went through
    // the proxy.
    ScopedEnv proxy("http_proxy", "http://" + faults_->HostPort());
    request = session.OpenRequest("http://update.invalid/echo");
  }
  ASSERT_TRUE(request) << session.LastError().detail;
  std::string echo = ReadAll(*request).data;
  EXPECT_EQ(echo.rfind("GET http://update.invalid/echo HTTP/1.1\r\n", 0), 0u) << echo;
}
#endif

// Each row gets a session of its own, so one broken answer cannot affect the next. Bytes that came
// before a failure are still handed over: with /cut/10000/5000 the reads give 4096, 904 and then
// -1.
TEST_F(HttpSessionTest, BrokenAnswers) {
  struct Case {
    std::string path;
    long receive_timeout_ms;
    bool opens;
    int64_t length;    // when it opens
    size_t delivered;  // bytes read before the last read
    long last_read;    // 0 end, -1 error
    int error;         // LastError().code at the end
  };
  // More body than announced is no error: /short-length/8000/5000 ends normally after 5000 bytes.
  // The same /stall path fails or passes by the time-out alone: a pause of 3000 against 400 ms,
  // then one of 300 against 5000 ms.
  const Case cases[] = {
      {"/cut/10000/5000", 5000, true, 10000, 5000, -1, ieConnectionAborted},
      {"/long-length/5000/8000", 5000, true, 8000, 5000, -1, ieConnectionAborted},
      {"/short-length/8000/5000", 5000, true, 5000, 5000, 0, ieNone},
      {"/stall/20000/3000", 400, true, 20000, 10000, -1, ieTimeout},
      {"/stall/20000/300", 5000, true, 20000, 20000, 0, ieNone},
      {"/stall-head/3000", 400, false, 0, 0, 0, ieTimeout},
      // Each line comes well within the time-out, the whole head does not.
      {"/slow-headers/12/400", 1500, false, 0, 0, 0, ieTimeout},
      {"/slow-headers/3/100", 1500, true, 2, 2, 0, ieNone},
      {"/headers/300/10", 5000, false, 0, 0, 0, ieInvalidServerResponse},
      {"/headers/60/1000", 5000, true, 2, 2, 0, ieNone},
      {"/headers/2/100000", 5000, false, 0, 0, 0, ieInvalidServerResponse},
      {"/continue-flood", 5000, false, 0, 0, 0, ieInvalidServerResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TInternetOptions o = Options(*nginx_);
    o.receive_timeout_ms = c.receive_timeout_ms;
    TInternetSession session(o);
    auto request = session.OpenRequest(faults_->Url(c.path));
    ASSERT_EQ(bool(request), c.opens) << session.LastError().detail;
    // Without a request the error is kept by the session; once one is open, its own LastError
    // tells how the transfer ended.
    if (!request) {
      EXPECT_EQ(session.LastError().code, c.error) << session.LastError().detail;
      continue;
    }
    EXPECT_EQ(request->ContentLength(), c.length);
    Received r = ReadAll(*request);
    EXPECT_EQ(r.data.size(), c.delivered);
    EXPECT_EQ(r.reads.back(), c.last_read);
    EXPECT_EQ(request->LastError().code, c.error) << request->LastError().detail;
    if (c.path.find("headers") == std::string::npos) {  // those bodies are "ok"
      EXPECT_TRUE(r.data == FaultPattern(r.data.size()));
    }
  }
}

// A body of 2 bytes a second: while one block fills, the idle call comes again
// and again. A stop asked there ends the transfer before the next call; without
// one the speed floor ends it at the receive time-out.
TEST_F(HttpSessionTest, TrickleBodyCallsTheIdleWhileABlockFills) {
  struct Case {
    const char* name;
    long receive_timeout_ms;
    int stop_at;  // the idle call that asks to stop; 0: none does
    int error;
  };
  for (Case c :
       {Case{"stopped", 60000, 4, ieOperationCancelled}, Case{"below the floor", 1500, 0, ieTimeout}}) {
    SCOPED_TRACE(c.name);
    TInternetOptions o = Options(*nginx_);
    o.receive_timeout_ms = c.receive_timeout_ms;
    TInternetSession session(o);
    auto request = session.OpenRequest(faults_->Url("/trickle/10000/2"));
    ASSERT_TRUE(request) << session.LastError().detail;
    int idles = 0;
    // Returning false asks to stop. With stop_at 4 the calls 1 to 3 return true and the fourth
    // false; with 0 none does, since the count is already 1 at the first comparison.
    request->SetIdle([&] { return ++idles != c.stop_at; });
    Received r = ReadAll(*request);
    EXPECT_EQ(r.reads.back(), -1);
    EXPECT_EQ(request->LastError().code, c.error) << request->LastError().detail;
    // At 2 bytes a second a block would take over half an hour, so the transfer ends before the
    // first one is full. The few bytes that did arrive must still be the right ones.
    EXPECT_LT(r.data.size(), kBlock);
    EXPECT_TRUE(r.data == FaultPattern(r.data.size()));
    if (c.stop_at) {
      EXPECT_EQ(idles, c.stop_at) << "nothing waits after the stop";
    } else {
      EXPECT_GT(idles, 3);
    }
    // Reading on after the end must give the error again without calling the idle function, so a
    // caller that was told to stop is not asked a second time.
    const int before = idles;
    EXPECT_EQ(request->Read(r.data.data(), 1), -1) << "an ended transfer stays ended";
    EXPECT_EQ(idles, before);
  }
}

// The caller may keep control for long in an idle call (a modal dialog): the
// server was not listened to meanwhile, so that is no silence of the server's.
TEST_F(HttpSessionTest, TimeInTheIdleCallIsNoSilence) {
  TInternetOptions o = Options(*nginx_);
  o.receive_timeout_ms = 1000;
  TInternetSession session(o);
  // Silent for longer than the time-out, but most of it while the caller is away.
  auto request = session.OpenRequest(faults_->Url("/stall/20000/1200"));
  ASSERT_TRUE(request);
  int idles = 0;
  request->SetIdle([&] {
    // The sleep takes 900 of the 1200 ms of silence, which leaves about 300 to count against the
    // time-out of 1000. Were the sleep counted too, the transfer would end with an error.
    if (++idles == 1) std::this_thread::sleep_for(std::chrono::milliseconds(900));
    return true;
  });
  Received r = ReadAll(*request);
  EXPECT_EQ(r.reads.back(), 0) << request->LastError().detail;
  EXPECT_TRUE(r.data == FaultPattern(20000));
  EXPECT_GE(idles, 1);
}

// Which error it is stays open; there just has to be one, with a text to show.
TEST_F(HttpSessionTest, ServerThatClosesAtOnce) {
  TInternetSession session(Options(*nginx_));
  EXPECT_FALSE(session.OpenRequest(faults_->Url("/close")));
  EXPECT_NE(session.LastError().code, ieNone);
  EXPECT_FALSE(session.LastError().text.empty());
}

// Two failures before any HTTP is spoken, each with its own code: a port on which nobody listens,
// and a name under .invalid, which is reserved never to resolve.
TEST_F(HttpSessionTest, NothingListensOrNameUnknown) {
  TInternetOptions o = Options(*nginx_);
  o.connect_timeout_ms = 3000;
  TInternetSession session(o);
  EXPECT_FALSE(session.OpenRequest("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x"));
  EXPECT_EQ(session.LastError().code, ieCannotConnect);
  EXPECT_FALSE(session.OpenRequest("http://update.invalid/x"));
  EXPECT_EQ(session.LastError().code, ieNameNotResolved);
}

TEST_F(HttpSessionTest, HandshakeThatNeverEndsIsAConnectTimeout) {
  // The fault server speaks plain HTTP and waits for a request head that a TLS client never sends.
  TInternetOptions o = Options(*nginx_);
  // The two limits lie far apart to show which one applies: if the handshake counted as receiving,
  // the test would hang for a minute.
  o.connect_timeout_ms = 500;
  o.receive_timeout_ms = 60000;
  TInternetSession session(o);
  EXPECT_FALSE(session.OpenRequest("https://" + faults_->HostPort() + "/ok/10"));
  EXPECT_EQ(session.LastError().code, ieTimeout) << session.LastError().detail;
}

// Random status lines, heads and bodies: every answer ends in a bounded way,
// and a body that ends normally has the length its head announced.
TEST_F(HttpSessionTest, RandomAnswersEndCleanly) {
  FaultServer fuzz(400);
  ASSERT_TRUE(fuzz.Ok());
  TInternetOptions o = Options(*nginx_);
  o.receive_timeout_ms = 3000;
  // One session serves all the seeds, so it must stay usable after each broken answer.
  TInternetSession session(o);
  int opened = 0;
  for (int seed = 0; seed < 300; ++seed) {
    // The trace names the seed, and the seed is part of the path, so a failing answer can be asked
    // for again.
    SCOPED_TRACE(seed);
    auto request = session.OpenRequest(fuzz.Url("/fuzz/" + std::to_string(seed)));
    if (!request) {
      EXPECT_NE(session.LastError().code, ieNone);
      continue;
    }
    ++opened;
    // A body that went on past 10000 reads would leave a positive last result, which the next line
    // rejects.
    Received r = ReadAll(*request, 10000);
    ASSERT_LE(r.reads.back(), 0) << "reads ended";
    // Without an announced length, ContentLength is negative and there is nothing to compare.
    if (r.reads.back() == 0 && request->ContentLength() >= 0) {
      EXPECT_EQ(int64_t(r.data.size()), request->ContentLength());
    }
    if (r.reads.back() < 0) {
      EXPECT_NE(request->LastError().code, ieNone);
    }
  }
  // Keeps the test from passing when no answer opened and the checks on bodies never ran.
  EXPECT_GT(opened, 0);
}

// One FTP server serves the whole suite, started and filled before its first test and deleted
// after its last. The tests only read from it, so their order does not matter.
class FtpSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ftp_ = new FtpServer;
    ftp_->WriteFile("pub/version7/KVUpdate7.inf", "[update]\n");
    ftp_->WriteFile("pub/version7/data.bin", Pattern(10000));
    ftp_->WriteFile("pub/version7/big.bin", Pattern(3 * 1024 * 1024));
    ftp_->WriteFile("pub/version7/empty.txt", "");
    ftp_->WriteFile("top.txt", "at the top");
  }
  static void TearDownTestSuite() { delete ftp_; }
  // Stops each test at once if the server did not start, rather than letting it fail later on a
  // connection.
  void SetUp() override { ASSERT_TRUE(ftp_->Ok()); }

  static TInternetOptions FtpOptions() {
    TInternetOptions o;
    o.receive_timeout_ms = 10000;
    o.connect_timeout_ms = 5000;
    return o;
  }
  static FtpServer* ftp_;
};
FtpServer* FtpSessionTest::ftp_ = nullptr;

// An empty user and password must log on as well. A refusal carries the server's own reply as its
// text, beginning with 530, under the code ieExtendedError.
TEST_F(FtpSessionTest, LogOn) {
  struct Case {
    std::string user, password;
    bool ok;
  };
  for (const Case& c : {Case{"", "", true}, Case{ftp_->User(), ftp_->Password(), true},
                        Case{ftp_->User(), "wrong", false}, Case{"nobody", "x", false}}) {
    SCOPED_TRACE(c.user + ":" + c.password);
    TInternetSession session(FtpOptions());
    auto ftp = session.ConnectFtp("127.0.0.1", ftp_->Port(), c.user, c.password, true);
    EXPECT_EQ(bool(ftp), c.ok);
    if (!ftp) {
      EXPECT_EQ(session.LastError().code, ieExtendedError);
      EXPECT_EQ(session.LastError().text.rfind("530", 0), 0u) << session.LastError().text;
      // The detail must not give away the password. The refused cases have a password that is not
      // empty; an empty one would be found at position 0.
      EXPECT_EQ(session.LastError().detail.find(c.password), std::string::npos);
    }
  }
  TInternetSession session(FtpOptions());
  EXPECT_FALSE(session.ConnectFtp("127.0.0.1", FreeLoopbackPort(), "", "", true));
  EXPECT_EQ(session.LastError().code, ieCannotConnect);
  // A slash does not belong in a host name, so this is refused as an invalid address even though a
  // server listens on that port.
  EXPECT_FALSE(session.ConnectFtp("127.0.0.1/evil", ftp_->Port(), "", "", true));
  EXPECT_EQ(session.LastError().code, ieInvalidUrl);
}

// Walks the folders with relative names, a trailing slash and absolute paths. The size of top.txt,
// 10 bytes, tells where the session stands: it is found again after the failed ChangeDir and after
// the return to "/".
TEST_F(FtpSessionTest, FoldersSizesAndMissingFiles) {
  TInternetSession session(FtpOptions());
  auto ftp = session.ConnectFtp("127.0.0.1", ftp_->Port(), ftp_->User(), ftp_->Password(), true);
  ASSERT_TRUE(ftp) << session.LastError().text;
  EXPECT_EQ(ftp->FileSize("top.txt"), 10);
  EXPECT_FALSE(ftp->ChangeDir("/pub/missing"));
  EXPECT_EQ(ftp->LastError().code, ieExtendedError);
  EXPECT_EQ(ftp->LastError().text.rfind("550", 0), 0u) << ftp->LastError().text;
  EXPECT_EQ(ftp->FileSize("top.txt"), 10) << "a failed change keeps the folder";

  ASSERT_TRUE(ftp->ChangeDir("pub"));
  ASSERT_TRUE(ftp->ChangeDir("version7/"));
  EXPECT_EQ(ftp->FileSize("data.bin"), 10000);
  EXPECT_EQ(ftp->FileSize("empty.txt"), 0);
  // A missing file gives -1, which keeps it apart from an empty one with size 0.
  EXPECT_EQ(ftp->FileSize("missing.bin"), -1);
  EXPECT_EQ(ftp->LastError().code, ieExtendedError);
  EXPECT_FALSE(ftp->OpenFile("missing.bin"));
  EXPECT_EQ(ftp->LastError().text.rfind("550", 0), 0u);

  ASSERT_TRUE(ftp->ChangeDir("/"));
  EXPECT_EQ(ftp->FileSize("top.txt"), 10);
  ASSERT_TRUE(ftp->ChangeDir("/pub/version7"));
  EXPECT_EQ(ftp->FileSize("KVUpdate7.inf"), 9);
}

// Passive and active differ in who opens the data connection, the client or the server; the blocks
// delivered must be the same. The empty file checks that a transfer without data still ends with a
// 0.
TEST_F(FtpSessionTest, DownloadsPassiveAndActive) {
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    TInternetSession session(FtpOptions());
    auto ftp = session.ConnectFtp("127.0.0.1", ftp_->Port(), "", "", passive);
    ASSERT_TRUE(ftp);
    ASSERT_TRUE(ftp->ChangeDir("/pub/version7"));
    for (auto [name, size] : {std::pair<std::string, size_t>{"data.bin", 10000}, {"empty.txt", 0}}) {
      auto file = ftp->OpenFile(name);
      ASSERT_TRUE(file) << ftp->LastError().text;
      Received r = ReadAll(*file);
      EXPECT_EQ(r.reads, ExpectedReads(size)) << name;
      EXPECT_TRUE(r.data == Pattern(size)) << name;
    }
  }
}

TEST_F(FtpSessionTest, ControlConnectionIsKeptAndSurvivesACancel) {
  FtpServer own;  // a log of its own to count the connections
  ASSERT_TRUE(own.Ok());
  own.WriteFile("d/a.txt", "alpha");
  own.WriteFile("d/big.bin", Pattern(4 * 1024 * 1024));
  TInternetSession session(FtpOptions());
  auto ftp = session.ConnectFtp("127.0.0.1", own.Port(), own.User(), own.Password(), true);
  ASSERT_TRUE(ftp);
  ASSERT_TRUE(ftp->ChangeDir("d"));
  EXPECT_EQ(ftp->FileSize("a.txt"), 5);
  for (int i = 0; i < 2; ++i) {
    auto file = ftp->OpenFile("a.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadAll(*file).data, "alpha");
  }
  // Counts how often a text stands in the server's log, going on one character after each find.
  auto count = [&](const std::string& what) {
    std::string log = own.LogText();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // Checked before the cancelled download, while a size query and two files have shared one
  // control connection. After the cancel, only a working session is asked for, not that the
  // connection is the same.
  EXPECT_EQ(count("FTP session opened"), 1u) << own.LogText();
  {
    auto file = ftp->OpenFile("big.bin");
    ASSERT_TRUE(file);
    char block[kBlock];
    // Leaves nearly all of the 4 MiB unread; destroying the file at the end of the scope cancels
    // the transfer, and ftp must then open the next file.
    EXPECT_EQ(file->Read(block, sizeof block), long(kBlock));
  }
  auto again = ftp->OpenFile("a.txt");
  ASSERT_TRUE(again) << ftp->LastError().text;
  EXPECT_EQ(ReadAll(*again).data, "alpha");
}

}  // namespace
