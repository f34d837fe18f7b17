// Token requests against a scripted token endpoint on loopback: each grant
// and client authentication, the cache, renewal with rotating refresh
// tokens, the provider's errors, and the limits on what may be asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "foundation/com_values.h"
#include "oauth/account.h"
#include "oauth/client_auth.h"
#include "oauth/oauth_entry.h"
#include "oauth/http_script.h"
#include "oauth/store.h"
#include "oauth/test_key.h"
#include "platform/platform.h"
#include "platform/secret_store.h"
#include "support/test_support.h"

using namespace testing_servers;
using namespace oauth_testing;
using testing::HasSubstr;

namespace oauth_testing {

std::string FormValue(const std::string& body, const std::string& key) {
  for (size_t at = 0; at <= body.size();) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    const std::string field = body.substr(at, end - at);
    at = end + 1;
    const size_t eq = field.find('=');
    if (field.substr(0, eq) != key) continue;
    std::string value;
    for (size_t i = eq + 1; i < field.size(); ++i) {
      if (field[i] == '%' && i + 2 < field.size()) {
        value.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        value.push_back(field[i] == '+' ? ' ' : field[i]);
      }
    }
    return value;
  }
  return std::string();
}

}  // namespace oauth_testing

namespace {

std::string FromBase64Url(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4 != 0) text.push_back('=');
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : text) {
    if (c == '=') break;
    value = ((value << 6) | static_cast<unsigned>(kAlphabet.find(c))) & 0xffffffu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

class OAuthTokenTest : public testing::Test {
 protected:
  void TearDown() override { oauth::ForgetAccounts(); }

  // The settings of an account whose token endpoint is the server's.
  std::string Settings(const ScriptedServer& server, const std::string& more) const {
    return "token-url http://127.0.0.1:" + std::to_string(server.port()) + "/token\nclient-id app\nstore " + store() +
           "\n" + more;
  }
  std::string store() const { return dir_.path() + "store"; }

  // VexorOAuthToken's token, or "error: " and its reason.
  std::string Token(const char* name = "acct") {
    char token[4096], error[80];
    if (VexorOAuthToken(name, token, sizeof token, error) == 1) return token;
    return std::string("error: ") + error;
  }

  testing_support::TempDir dir_;
};

TEST_F(OAuthTokenTest, ClientCredentialsWithBasicIsAskedOnceAndThenServedFromTheStore) {
  ScriptedServer server({Answering(TokenAnswer("tok-1", 3600))}, {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret s:3cr&t\nscope mail send").c_str(), error), 1)
      << error;
  EXPECT_EQ(Token(), "tok-1");
  EXPECT_EQ(Token(), "tok-1");
  EXPECT_EQ(server.Connections(), 1);
  const std::string request = server.Received(0);
  EXPECT_THAT(request, HasSubstr("POST /token HTTP/1.1\r\n"));
  // The secret's reserved characters are form-encoded before Base64.
  EXPECT_EQ(RequestHeader(request, "Authorization"), "Basic YXBwOnMlM0EzY3IlMjZ0");
  EXPECT_EQ(FormValue(RequestBody(request), "grant_type"), "client_credentials");
  EXPECT_EQ(FormValue(RequestBody(request), "scope"), "mail send");
  EXPECT_EQ(FormValue(RequestBody(request), "client_secret"), "");
}

TEST_F(OAuthTokenTest, ClientSecretPostPutsTheCredentialsInTheForm) {
  ScriptedServer server({Answering(TokenAnswer("tok-p", 3600))}, {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret sec\nclient-auth post\nresource https://mail.example/").c_str(), error), 1) << error;
  EXPECT_EQ(Token(), "tok-p");
  const std::string request = server.Received(0);
  EXPECT_EQ(RequestHeader(request, "Authorization"), "");
  EXPECT_EQ(FormValue(RequestBody(request), "client_id"), "app");
  EXPECT_EQ(FormValue(RequestBody(request), "client_secret"), "sec");
  EXPECT_EQ(FormValue(RequestBody(request), "resource"), "https://mail.example/");
}

TEST_F(OAuthTokenTest, SignaturesMatchOpenSslForBothKeyForms) {
  for (const char* key : {kTestKeyPkcs8, kTestKeyPkcs1}) {
    std::string signature, error;
    ASSERT_TRUE(platform::SignRs256(key, kSignedText, &signature, &error)) << error;
    EXPECT_EQ(oauth::Base64Url(signature), kSignedTextRs256);
  }
  std::string signature, error;
  EXPECT_FALSE(platform::SignRs256("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "x", &signature,
                                   &error));
}

TEST_F(OAuthTokenTest, PrivateKeyJwtSendsASignedAssertionForTheTokenEndpoint) {
  ScriptedServer server({Answering(TokenAnswer("tok-j", 3600))}, {});
  ASSERT_TRUE(testing_support::WriteWholeFile(dir_.File("key.pem"), kTestKeyPkcs8));
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "key-file " + dir_.File("key.pem") + "\nkey-id k1").c_str(),
                              error), 1) << error;
  EXPECT_EQ(Token(), "tok-j");
  const std::string body = RequestBody(server.Received(0));
  EXPECT_EQ(FormValue(body, "client_assertion_type"), "urn:ietf:params:oauth:client-assertion-type:jwt-bearer");
  const std::string jwt = FormValue(body, "client_assertion");
  const size_t dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
  ASSERT_NE(dot1, dot2);
  const auto header = nlohmann::json::parse(FromBase64Url(jwt.substr(0, dot1)));
  const auto claims = nlohmann::json::parse(FromBase64Url(jwt.substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_EQ(header["alg"], "RS256");
  EXPECT_EQ(header["typ"], "JWT");
  EXPECT_EQ(header["kid"], "k1");
  EXPECT_EQ(claims["iss"], "app");
  EXPECT_EQ(claims["sub"], "app");
  EXPECT_EQ(claims["aud"], "http://127.0.0.1:" + std::to_string(server.port()) + "/token");
  EXPECT_FALSE(claims["jti"].get<std::string>().empty());
  EXPECT_GT(claims["exp"].get<long long>(), claims["iat"].get<long long>());
  EXPECT_LE(claims["exp"].get<long long>() - claims["iat"].get<long long>(), 300);
  // RS256 signatures are deterministic: the key's over the same input.
  std::string signature, why;
  ASSERT_TRUE(platform::SignRs256(kTestKeyPkcs8, jwt.substr(0, dot2), &signature, &why));
  EXPECT_EQ(jwt.substr(dot2 + 1), oauth::Base64Url(signature));
}

TEST_F(OAuthTokenTest, AShortLivedTokenIsRenewedAndARotatedRefreshTokenStoredAndUsed) {
  ScriptedServer server({Answering(TokenAnswer("a1", 60, "r1")), Answering(TokenAnswer("a2", 60, "r2")),
                         Answering(TokenAnswer("a3", 3600))},
                        {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret s").c_str(), error), 1) << error;
  EXPECT_EQ(Token(), "a1");
  EXPECT_EQ(Token(), "a2");
  EXPECT_EQ(FormValue(RequestBody(server.Received(1)), "grant_type"), "refresh_token");
  EXPECT_EQ(FormValue(RequestBody(server.Received(1)), "refresh_token"), "r1");
  oauth::Tokens stored;
  std::string why;
  ASSERT_EQ(oauth::LoadTokens(store(), "acct", &stored, &why), 1) << why;
  EXPECT_EQ(stored.refresh, "r2");
  EXPECT_EQ(Token(), "a3");
  EXPECT_EQ(FormValue(RequestBody(server.Received(2)), "refresh_token"), "r2");
  // No new refresh token given: the last one stays.
  ASSERT_EQ(oauth::LoadTokens(store(), "acct", &stored, &why), 1);
  EXPECT_EQ(stored.refresh, "r2");
  EXPECT_EQ(Token(), "a3");
  EXPECT_EQ(server.Connections(), 3);
}

TEST_F(OAuthTokenTest, ProviderErrorsReachTheCaller) {
  struct Case {
    const char* grant;
    std::vector<std::string> answers;
    const char* expected;
  };
  const Case kCases[] = {
      {"", {ErrorAnswer(401, "invalid_client", "client authentication failed")},
       "error: OAuth invalid_client: client authentication failed"},
      {"", {HttpAnswer(500, "<html>down</html>")}, "error: OAuth HTTP 500 without a JSON answer"},
      {"", {HttpAnswer(200, "{\"token_type\":\"Bearer\"}")}, "error: OAuth answer without a bearer token"},
      {"", {HttpAnswer(302, "", "Location: http://127.0.0.2/elsewhere\r\n")}, "error: OAuth redirect refused"},
      {"", {HttpAnswer(200, "{\"access_token\":\"" + std::string(1100000, 'x') + "\"}")},
       "error: OAuth response too large"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    std::vector<std::vector<Step>> scripts;
    for (const std::string& answer : c.answers) scripts.push_back(Answering(answer));
    ScriptedServer server(scripts, {});
    char error[80];
    ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret s3cr3t\n" + std::string(c.grant)).c_str(), error), 1);
    EXPECT_EQ(Token(), c.expected);
  }
}

TEST_F(OAuthTokenTest, ARefusedRefreshTokenOfADeviceAccountAsksForConsent) {
  ScriptedServer server({Answering(ErrorAnswer(400, "invalid_grant", "grant revoked"))}, {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "grant device\ndevice-url http://127.0.0.1:1/d").c_str(), error), 1)
      << error;
  std::string why;
  ASSERT_TRUE(platform::PrepareSecretFolder(store(), &why)) << why;
  ASSERT_TRUE(oauth::SaveTokens(store(), "acct", oauth::Tokens{"old", "r1", 1}, &why)) << why;
  EXPECT_EQ(Token(), "error: consent needed: run vexor oauth login acct");
  EXPECT_EQ(FormValue(RequestBody(server.Received(0)), "refresh_token"), "r1");
  EXPECT_EQ(FormValue(RequestBody(server.Received(0)), "client_id"), "app");
  // The spent grant is forgotten; asking again needs no request.
  oauth::Tokens left;
  ASSERT_EQ(oauth::LoadTokens(store(), "acct", &left, &why), 1);
  EXPECT_EQ(left.refresh, "");
  EXPECT_EQ(Token(), "error: consent needed: run vexor oauth login acct");
  EXPECT_EQ(server.Connections(), 1);
}

// The text of a VT_BSTR result (UTF-16, ASCII here), cleared.
std::string TextOf(com::VARIANT* value) {
  std::string text;
  if (value->vt == com::VT_BSTR && value->bstrVal != nullptr) {
    for (unsigned i = 0; i < com::SysStringLen(value->bstrVal); ++i) text.push_back(static_cast<char>(value->bstrVal[i]));
  }
  com::VariantClear(value);
  return text;
}

TEST_F(OAuthTokenTest, ScriptingFormsGiveTheTokenOrTheReason) {
  ScriptedServer server({Answering(TokenAnswer("script-token", 3600))}, {});
  com::BSTR name = AnsiToByteBstr("acct"), settings = AnsiToByteBstr(Settings(server, "client-secret s").c_str());
  com::BSTR bad = AnsiToByteBstr("client-id a");
  com::VARIANT result = OAuthAccount(&name, &bad);
  EXPECT_EQ(TextOf(&result), "OAuth setting missing: issuer or token-url");
  result = OAuthAccount(&name, &settings);
  EXPECT_EQ(TextOf(&result), "");
  com::BSTR error = AnsiToByteBstr("left from before");
  result = OAuthToken(&name, &error);
  EXPECT_EQ(TextOf(&result), "script-token");
  EXPECT_STREQ(BstrBytes(&error), "");
  com::BSTR missing = AnsiToByteBstr("nobody");
  result = OAuthToken(&missing, &error);
  EXPECT_EQ(TextOf(&result), "");
  EXPECT_STREQ(BstrBytes(&error), "OAuth account nobody not defined");
  for (com::BSTR text : {name, settings, bad, error, missing}) com::SysFreeString(text);
}

TEST_F(OAuthTokenTest, SettingsAreCheckedWhenTheAccountIsDefined) {
  const std::pair<const char*, const char*> kCases[] = {
      {"client-id a\ntoken-url http://mail.example/token\nclient-secret s", "OAuth http:// allowed on loopback only"},
      {"client-id a\ntoken-url ftp://127.0.0.1/token\nclient-secret s", "OAuth URL must be https://"},
      {"token-url https://idp.example/token\nclient-secret s", "OAuth setting missing: client-id"},
      {"client-id a\nclient-secret s", "OAuth setting missing: issuer or token-url"},
      {"client-id a\ntoken-url https://idp.example/token", "OAuth client-credentials needs a client secret or key"},
      {"client-id a\ntoken-url https://idp.example/token\nclient-auth post", "OAuth setting missing: client-secret"},
      {"client-id a\ntoken-url https://idp.example/token\ncolour blue", "OAuth setting unknown: colour"},
      {"client-id a\ntoken-url https://idp.example/token\ngrant implicit", "OAuth setting grant takes no implicit"},
  };
  for (const auto& c : kCases) {
    char error[80] = "x";
    EXPECT_EQ(VexorOAuthAccount("acct", c.first, error), 0) << c.first;
    EXPECT_STREQ(error, c.second);
  }
  char error[80];
  for (const char* name : {"", ".hidden", "a/b", "a\\b", "..", "ok name"}) {
    EXPECT_EQ(VexorOAuthAccount(name, "client-id a\ntoken-url https://x.example/t\nclient-secret s", error), 0) << name;
    EXPECT_STREQ(error, "OAuth account name invalid");
  }
  EXPECT_EQ(VexorOAuthAccount("ok.name-1_x", "# a comment\r\n\r\nclient-id a\r\ntoken-url https://x.example/t\r\n"
                                             "client-secret s\r\ngrant device\r\n", error), 1) << error;
  char token[64];
  EXPECT_EQ(VexorOAuthToken("missing", token, sizeof token, error), 0);
  EXPECT_STREQ(error, "OAuth account missing not defined");
}

TEST_F(OAuthTokenTest, DiscoveryFindsTheEndpointsOnce) {
  ScriptedServer server({{HearRequest(),
                          Respond([](const std::string& request) {
                            const size_t host = request.find("Host: ") + 6;
                            const std::string base = "http://" + request.substr(host, request.find("\r\n", host) - host);
                            return HttpAnswer(200, "{\"issuer\":\"" + base + "\",\"token_endpoint\":\"" + base +
                                                       "/token\",\"device_authorization_endpoint\":\"" + base + "/device\"}");
                          }),
                          Close()},
                         Answering(TokenAnswer("d1", 60)), Answering(TokenAnswer("d2", 3600))},
                        {});
  char error[80];
  const std::string settings = "issuer http://127.0.0.1:" + std::to_string(server.port()) +
                               "/\nclient-id app\nclient-secret s\nstore " + store();
  ASSERT_EQ(VexorOAuthAccount("acct", settings.c_str(), error), 1) << error;
  EXPECT_EQ(Token(), "d1");
  EXPECT_EQ(Token(), "d2");
  EXPECT_THAT(server.Received(0), HasSubstr("GET /.well-known/openid-configuration HTTP/1.1\r\n"));
  EXPECT_THAT(server.Received(1), HasSubstr("POST /token HTTP/1.1\r\n"));
  EXPECT_THAT(server.Received(2), HasSubstr("POST /token HTTP/1.1\r\n"));
}

TEST_F(OAuthTokenTest, ThreadsAskingTogetherMakeOneRequest) {
  // The one answer comes late, so the other callers wait on the lock.
  ScriptedServer server({{HearRequest(), Pause(300), Respond([](const std::string&) { return TokenAnswer("t", 3600); }),
                          Close()},
                         Answering(ErrorAnswer(400, "invalid_request", "asked twice"))},
                        {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret s").c_str(), error), 1) << error;
  std::vector<std::string> tokens(4);
  std::vector<std::thread> threads;
  for (auto& token : tokens) threads.emplace_back([&token, this] { token = Token(); });
  for (auto& thread : threads) thread.join();
  for (const auto& token : tokens) EXPECT_EQ(token, "t");
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(OAuthTokenTest, TheLockBesideTheStoreHoldsOffARenewal) {
  // A lock taken on its own handle, as another process holds it.
  ScriptedServer server({Answering(TokenAnswer("after-the-lock", 3600))}, {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret s").c_str(), error), 1) << error;
  std::string why;
  ASSERT_TRUE(platform::PrepareSecretFolder(store(), &why)) << why;
  auto holder = std::make_unique<platform::FileLock>(oauth::LockPath(store(), "acct"));
  ASSERT_TRUE(holder->locked());
  std::string token;
  std::thread asker([&] { token = Token(); });
  platform::SleepMs(300);
  EXPECT_EQ(server.Connections(), 0);
  holder.reset();
  asker.join();
  EXPECT_EQ(token, "after-the-lock");
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(OAuthTokenTest, AStoreFolderOthersMayReadIsRefused) {
  // Made as any folder is, it is open to other users on both systems.
  ASSERT_TRUE(platform::MakeFolder(store().c_str()));
  ScriptedServer server({Answering(TokenAnswer("t", 3600))}, {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret s").c_str(), error), 1) << error;
  EXPECT_THAT(Token(), HasSubstr("error: OAuth the store is open to others"));
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(OAuthTokenTest, TheStoreHoldsTheTokensForTheUserAlone) {
  ScriptedServer server({Answering(TokenAnswer("secret-access-token", 3600, "secret-refresh-token"))}, {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret s").c_str(), error), 1) << error;
  EXPECT_EQ(Token(), "secret-access-token");
  const std::string file = store() + testing_support::Separator() + "acct.json";
  const std::string bytes = testing_support::ReadWholeFile(file);
  ASSERT_FALSE(bytes.empty());
#if defined(_WIN32)
  // Sealed: neither token shows in the file, yet it reads back.
  EXPECT_EQ(bytes.find("secret-access-token"), std::string::npos);
  EXPECT_EQ(bytes.find("secret-refresh-token"), std::string::npos);
#endif
  oauth::Tokens stored;
  std::string why;
  ASSERT_EQ(oauth::LoadTokens(store(), "acct", &stored, &why), 1) << why;
  EXPECT_EQ(stored.access, "secret-access-token");
  EXPECT_EQ(stored.refresh, "secret-refresh-token");
}

#if !defined(_WIN32)
// File modes and links are the POSIX store's protection.
TEST_F(OAuthTokenTest, TheStoreIsOwnerOnlyAndRefusesOpenFoldersAndLinks) {
  ScriptedServer server({Answering(TokenAnswer("t", 3600)), Answering(TokenAnswer("t2", 3600))}, {});
  char error[80];
  ASSERT_EQ(VexorOAuthAccount("acct", Settings(server, "client-secret s").c_str(), error), 1) << error;
  EXPECT_EQ(Token(), "t");
  struct stat st;
  ASSERT_EQ(::stat(store().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((store() + "/acct.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(::chmod((store() + "/acct.json").c_str(), 0644), 0);
  EXPECT_THAT(Token(), HasSubstr("error: OAuth the store file is open to others"));
  ASSERT_EQ(::unlink((store() + "/acct.json").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.File("elsewhere").c_str(), (store() + "/acct.json").c_str()), 0);
  EXPECT_THAT(Token(), HasSubstr("error: OAuth the store file is a link"));
  ASSERT_EQ(::unlink((store() + "/acct.json").c_str()), 0);
  ASSERT_EQ(::chmod(store().c_str(), 0755), 0);
  EXPECT_THAT(Token(), HasSubstr("error: OAuth the store is open to others"));
  ASSERT_EQ(::chmod(store().c_str(), 0700), 0);
  EXPECT_EQ(Token(), "t2");
  EXPECT_EQ(server.Connections(), 2);
}
#endif

}  // namespace
