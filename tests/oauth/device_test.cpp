// The device authorization grant against a scripted provider: the polling
// rules (pending waits, slow_down slows, denial and expiry end it), the
// callback that shows the code and may cancel, and the tokens it stores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "oauth/account.h"
#include "oauth/http_script.h"
#include "oauth/oauth_entry.h"
#include "oauth/store.h"
#include "support/test_support.h"

using namespace testing_servers;
using namespace oauth_testing;

namespace {

// Record of what the device callback was given. Show takes no context argument, so a test reaches
// this only through the global gShown: it sets cancelAt before the run and reads the rest
// afterwards.
struct Shown {
  int calls = 0;
  std::string uri, complete, code;
  int expiresIn = 0;
  int cancelAt = 0;  // the call that answers non-zero, 0 never
};
Shown gShown;

int32_t Show(const char* uri, const char* complete, const char* code, int32_t expiresIn) {
  ++gShown.calls;
  // Only the first call is recorded; the library calls again while it waits, and those calls just
  // add to the count.
  if (gShown.calls == 1) gShown.uri = uri, gShown.complete = complete, gShown.code = code, gShown.expiresIn = expiresIn;
  // The count is already at least 1 here, so a cancelAt of 0 can never match.
  return gShown.calls == gShown.cancelAt ? 1 : 0;
}

// A negative interval leaves the field out of the answer. The object stays open until the return
// adds the closing brace, so optional fields can still be appended.
std::string DeviceAnswer(int interval, int expiresIn = 600) {
  std::string json = "{\"device_code\":\"dev-123\",\"user_code\":\"WDJB-MJHT\",\"verification_uri\":"
                     "\"https://idp.example/device\",\"verification_uri_complete\":"
                     "\"https://idp.example/device?user_code=WDJB-MJHT\",\"expires_in\":" +
                     std::to_string(expiresIn);
  if (interval >= 0) json += ",\"interval\":" + std::to_string(interval);
  return HttpAnswer(200, json + "}");
}

class OAuthDeviceTest : public testing::Test {
 protected:
  void SetUp() override { gShown = Shown(); }
  // Accounts outlive a single call of the library, so "dev" is dropped before the next test.
  void TearDown() override { oauth::ForgetAccounts(); }

  // Defines the device account at the server and runs the grant.
  std::string Run(const ScriptedServer& server) {
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string settings = "device-url " + base + "/device\ntoken-url " + base +
                                 "/token\nclient-id tv\ngrant device\nscope mail offline_access\nstore " + store();
    char error[80];
    // The prefix keeps a rejected definition apart from a failed grant, whose error text is
    // returned bare for the tests to compare.
    if (VexorOAuthAccount("dev", settings.c_str(), error) != 1) return std::string("account: ") + error;
    if (VexorOAuthDevice("dev", Show, error) == 1) return "ok";
    return error;
  }
  // Used both in the account settings and by LoadTokens, so the test reads the same store the
  // grant wrote.
  std::string store() const { return dir_.path() + "store"; }

  testing_support::TempDir dir_;
};

TEST_F(OAuthDeviceTest, PendingPollsWaitAndSuccessStoresTheTokens) {
  // The last answer is a trap: device request, two pending polls and the successful poll make 4
  // connections, and a poll after success would be a fifth.
  ScriptedServer server({Answering(DeviceAnswer(0)), Answering(ErrorAnswer(400, "authorization_pending")),
                         Answering(ErrorAnswer(400, "authorization_pending")),
                         Answering(TokenAnswer("access-1", 3600, "refresh-1")),
                         Answering(ErrorAnswer(400, "invalid_request", "polled after success"))},
                        {});
  EXPECT_EQ(Run(server), "ok");
  EXPECT_EQ(server.Connections(), 4);
  EXPECT_EQ(gShown.uri, "https://idp.example/device");
  EXPECT_EQ(gShown.complete, "https://idp.example/device?user_code=WDJB-MJHT");
  EXPECT_EQ(gShown.code, "WDJB-MJHT");
  // The provider grants 600 seconds; the margin allows for time passing before the callback runs.
  EXPECT_GT(gShown.expiresIn, 590);
  const std::string asked = RequestBody(server.Received(0));
  EXPECT_EQ(FormValue(asked, "client_id"), "tv");
  EXPECT_EQ(FormValue(asked, "scope"), "mail offline_access");
  // Request 0 asked for the device code, so the three polls are requests 1 to 3.
  for (int poll = 1; poll <= 3; ++poll) {
    const std::string body = RequestBody(server.Received(poll));
    EXPECT_EQ(FormValue(body, "grant_type"), "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(FormValue(body, "device_code"), "dev-123");
  }
  oauth::Tokens stored;
  std::string why;
  ASSERT_EQ(oauth::LoadTokens(store(), "dev", &stored, &why), 1) << why;
  EXPECT_EQ(stored.access, "access-1");
  EXPECT_EQ(stored.refresh, "refresh-1");
  char token[256], error[80];
  // The script has only an error answer left, so this succeeds only if the token comes from what
  // the grant kept.
  EXPECT_EQ(VexorOAuthToken("dev", token, sizeof token, error), 1) << error;
  EXPECT_STREQ(token, "access-1");
}

TEST_F(OAuthDeviceTest, EndingAnswersEndThePollingWithTheirReason) {
  const std::pair<std::string, const char*> kCases[] = {
      {ErrorAnswer(400, "access_denied", "the user said no"), "OAuth access_denied: the user said no"},
      {ErrorAnswer(400, "expired_token"), "OAuth expired_token"},
      {ErrorAnswer(401, "invalid_client"), "OAuth invalid_client"},
  };
  for (const auto& c : kCases) {
    // A token waits behind the ending answer: polling on would return "ok" and make a fourth
    // connection instead of 3.
    ScriptedServer server({Answering(DeviceAnswer(0)), Answering(ErrorAnswer(400, "authorization_pending")),
                           Answering(c.first), Answering(TokenAnswer("never", 3600))},
                          {});
    EXPECT_EQ(Run(server), c.second);
    EXPECT_EQ(server.Connections(), 3);
  }
}

TEST_F(OAuthDeviceTest, SlowDownAddsFiveSecondsToTheInterval) {
  ScriptedServer server({Answering(DeviceAnswer(0)), Answering(ErrorAnswer(400, "slow_down")),
                         Answering(TokenAnswer("late", 3600))},
                        {});
  // Starting from interval 0, one slow_down makes the wait 5 seconds, so this test really takes
  // that long; the check accepts 4.
  const int64_t start = oauth::UnixNow();
  EXPECT_EQ(Run(server), "ok");
  EXPECT_GE(oauth::UnixNow() - start, 4);
  // The callback was asked again while the library waited.
  EXPECT_GT(gShown.calls, 2);
}

TEST_F(OAuthDeviceTest, TheCallbackCancelsAndAnExpiredCodeEndsTheWait) {
  {
    // Cancelling on the very first call ends the grant before any poll, which leaves the device
    // request as the only connection.
    gShown.cancelAt = 1;
    ScriptedServer server({Answering(DeviceAnswer(0))}, {});
    EXPECT_EQ(Run(server), "OAuth device login cancelled");
    EXPECT_EQ(server.Connections(), 1);
  }
  {
    gShown = Shown();
    // Interval and lifetime are both 1 second, so the code runs out around the first poll. The
    // script never sends expired_token; the library reports it itself, whether or not the pending
    // answer was fetched.
    ScriptedServer server({Answering(DeviceAnswer(1, 1)), Answering(ErrorAnswer(400, "authorization_pending"))}, {});
    EXPECT_EQ(Run(server), "OAuth expired_token");
  }
  // With no user code or verification address there is nothing to show the user, so the grant
  // fails on the first answer.
  ScriptedServer incomplete({Answering(HttpAnswer(200, "{\"device_code\":\"x\"}"))}, {});
  EXPECT_EQ(Run(incomplete), "OAuth device answer incomplete");
}

}  // namespace
