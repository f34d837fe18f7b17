// RcvMail and RcvMail2: VPOP3's items as a VARIANT array of UTF-16 strings,
// everything else as a text VARIANT.
#include <deque>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "receive/pop3_script.h"
#include "receive/rcv_mail.h"
#include "receive/scripting_values.h"
#include "support/test_support.h"

namespace {

using namespace pop3_script;
using namespace scripting_values;

class RcvMailTest : public ::testing::TestWithParam<Delivery> {
 protected:
  std::vector<std::string> Call(const std::vector<Step>& script, const std::string& command, bool second = false,
                                CallbackNumber number = 0, const std::string& user = "u",
                                const char* folder = nullptr) {
    ScriptedServer server(script, Options{GetParam()});
    Bstrs b;
    com::BSTR* target = b.Make("127.0.0.1:" + std::to_string(server.port()) + ":5");
    com::BSTR* folderText = folder != nullptr ? b.Make(folder) : nullptr;
    com::VARIANT result = second ? RcvMail2(target, b.Make(user), b.Make("p"), b.Make(command), folderText, &number)
                                 : RcvMail(target, b.Make(user), b.Make("p"), b.Make(command), folderText);
    std::vector<std::string> strings = Strings(result);
    if (server.Connections() > 0) server.WaitFinished();
    EXPECT_THAT(server.Failures(), ::testing::IsEmpty()) << server.Received();
    return strings;
  }
};

TEST_P(RcvMailTest, ItemsOrText) {
  auto stat = Join({Login(), Stat(2, 900), Quit()});
  EXPECT_THAT(Call(stat, "STAT"), ::testing::ElementsAre("2 900"));
  // A callback number of 0 is no callback.
  EXPECT_THAT(Call(stat, "STAT", true, 0), ::testing::ElementsAre("2 900"));
  auto dele = Join({Login(), Ask("DELE 1", "+OK\r\n"), Ask("DELE 2", "+OK\r\n"), Quit()});
  EXPECT_THAT(Call(dele, "DELE 1-2"), ::testing::ElementsAre("text:2 message(s) deleted"));
  // A refused TOP leaves an empty string in its place.
  auto list = Join({Login(), Stat(2, 20), Ask("TOP 1 1", "-ERR no\r\n"), Ask("TOP 2 1", "+OK\r\nSubject: s\r\n\r\n.\r\n"),
                    Quit()});
  EXPECT_THAT(Call(list, "LIST"), ::testing::ElementsAre("", "Subject: s\tFrom:\tDate:"));
  auto empty = Join({Login(), Stat(3, 30), Quit()});
  EXPECT_THAT(Call(empty, "SIZE 3-2"), ::testing::ElementsAre("text:"));
}

TEST_P(RcvMailTest, CallbackNumberTravelsInTheUserText) {
  // A user text of 100 characters leaves no room for the number.
  EXPECT_THAT(Call({}, "STAT", true, 12345, std::string(100, 'u')), ::testing::ElementsAre("text:Invalid NAME field"));
  // With room, the name sent is the text before the TAB.
  auto stat = Join({Login(), Stat(1, 1), Quit()});
  EXPECT_THAT(Call(stat, "STAT", true, 12345, "u"), ::testing::ElementsAre("1 1"));
  EXPECT_THAT(Call({}, "STAT", false, 0, ""), ::testing::ElementsAre("text:Invalid NAME field"));
}

// A null server BSTR was passed on as an empty text, so the answer named
// another field; it is an absent server, as a null pointer is for VPOP3.
TEST(RcvMailChecks, NullServerIsAnAbsentServer) {
  Bstrs b;
  com::BSTR none = nullptr;
  CallbackNumber number = 0;
  for (com::BSTR* server : {&none, static_cast<com::BSTR*>(nullptr)}) {
    com::VARIANT first = RcvMail(server, b.Make("u"), b.Make("p"), b.Make("STAT"), nullptr);
    EXPECT_THAT(Strings(first), ::testing::ElementsAre("text:Invalid Server field"));
    com::VARIANT second = RcvMail2(server, b.Make("u"), b.Make("p"), b.Make("STAT"), nullptr, &number);
    EXPECT_THAT(Strings(second), ::testing::ElementsAre("text:Invalid Server field"));
  }
}

std::vector<int32_t> g_indexes;
int32_t VEXOR_STDCALL Record(int32_t index, int32_t bytes) {
  g_indexes.push_back(index);
  return 0;
}

TEST_P(RcvMailTest, CallbackNumberReachesTheCallback) {
  // The whole address travels as a number, 64 bits on 64-bit targets,
  // where the program's code lies above 4 GiB (so the high half counts).
  if (sizeof(void*) == 8) {
    ASSERT_GT(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&Record)) >> 32, 0u);
  }
  g_indexes.clear();
  auto save = Join({Login(), Retr(1, "one"), Retr(2, "two"), Quit()});
  // A folder of its own: files in the temporary folder would look like
  // leftovers to tests running beside this one.
  testing_support::TempDir dir;
  std::vector<std::string> paths = Call(save, "SAVE 1-2", true,
                                        static_cast<CallbackNumber>(reinterpret_cast<intptr_t>(&Record)), "u",
                                        dir.path().c_str());
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].substr(0, dir.path().size()), dir.path());
  ASSERT_FALSE(g_indexes.empty());
  EXPECT_EQ(g_indexes.front(), 1);
  EXPECT_EQ(g_indexes.back(), 2);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, RcvMailTest, BothDeliveries(), DeliveryName);

}  // namespace
