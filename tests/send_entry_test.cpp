// The send entry points as hosts call them: the checks that come before any
// connection, and the batch loops against the scripted server.
#include "send/send_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "platform/com.h"
#include "platform/platform.h"
#include "send/send_request.h"
#include "servers/scripted_server.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteWholeFile;
using namespace testing_servers;

// The BSTRs read here carry bytes, not UTF-16, so the length is asked for in bytes. A null BSTR
// reads as the empty text.
std::string ByteText(com::BSTR text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<char*>(text), com::SysStringByteLen(text));
}

TEST(VSendMail, NullErrorBufferDoesNothing) {
  EXPECT_EQ(VSendMail("127.0.0.1:1", "a@x", "f@x", nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(VSendMail, ChecksBeforeConnecting) {
  char error[kSendErrorSize];
  std::strcpy(error, "untouched");
  EXPECT_EQ(VSendMail("", "a@x", "f@x", nullptr, nullptr, nullptr, error), 0);
  EXPECT_STREQ(error, "BAD Server or TO field");
}

// An argument can be absent in two ways, as a null pointer or as a pointer to a null BSTR, and
// both must give the same answer. Each returned text belongs to the caller, which frees it.
TEST(SendMail, AllNullArguments) {
  com::BSTR result = SendMail(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ByteText(result), "BAD Server or TO field");
  com::SysFreeString(result);
  com::BSTR none = nullptr;
  result = SendMail(&none, &none, &none, &none, &none, &none);
  EXPECT_EQ(ByteText(result), "BAD Server or TO field");
  com::SysFreeString(result);
}

// Three refusals, each returning 0: a record without a control file, one without an error buffer,
// and no record at all. The first leaves the error buffer as it was, although there is one to
// write to.
TEST(VSendMail2, RefusesWithoutControlFileOrErrorBuffer) {
  char error[kSendErrorSize] = "untouched";
  BatchSendRecord record = {};
  record.error = error;
  EXPECT_EQ(VSendMail2("127.0.0.1:1", &record), 0);
  EXPECT_STREQ(error, "untouched");
  record.controlFile = const_cast<char*>("x");
  record.error = nullptr;
  EXPECT_EQ(VSendMail2("127.0.0.1:1", &record), 0);
  EXPECT_EQ(VSendMail2("127.0.0.1:1", nullptr), 0);
}

TEST(VSendMail2, MissingControlFile) {
  TempDir dir;
  std::string path = dir.File("missing.txt");
  char error[kSendErrorSize] = "";
  BatchSendRecord record = {};
  record.error = error;
  record.controlFile = &path[0];
  // A started batch turns 0 into kUnlimitedPerConnection, so a 0 still there after the call shows
  // that this one stopped earlier.
  record.perConnection = 0;
  EXPECT_EQ(VSendMail2("127.0.0.1:1", &record), 0);
  EXPECT_EQ(std::string(error), ("cannot open control file " + path).substr(0, kSendErrorSize - 1));
  // Nothing started, so nothing was rewritten.
  EXPECT_EQ(record.perConnection, 0);
}

// A callback that stops at once: nothing is sent, yet the unconnected socket
// still gets its QUIT and the pause still comes.
int stopCalls = 0;
int32_t VEXOR_STDCALL StopAtOnce(BatchSendRecord*) {
  ++stopCalls;
  return 1;
}

TEST(VSendMail2, CallbackStopsBeforeTheFirstMessage) {
  TempDir dir;
  std::string path = dir.File("control.txt");
  ASSERT_TRUE(WriteWholeFile(path, "first@x\r\nsecond@x\r\n"));
  char error[kSendErrorSize] = "";
  BatchSendRecord record = {};
  record.error = error;
  record.controlFile = &path[0];
  record.from = const_cast<char*>("f@x");
  record.to = const_cast<char*>("a@x");
  record.perConnection = 0;
  record.sleepMs = 300;
  record.callPhase = 7;
  record.callback = StopAtOnce;
  stopCalls = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VSendMail2("127.0.0.1:1", &record), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(stopCalls, 1);
  EXPECT_EQ(record.callPhase, 0);
  EXPECT_STREQ(record.line, "first@x");
  EXPECT_EQ(record.result, 0);
  EXPECT_EQ(record.perConnection, kUnlimitedPerConnection);
  EXPECT_STREQ(error, "");
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 250);
}

// -1 stands for a missing record, server text or control file name, and -2 for a control file that
// did not open. The -2 case also has a null callback pointer, so that alone is no reason to
// refuse.
TEST(SendMail2, CannotStart) {
  TempDir dir;
  BatchSendBstrRecord record = {};
  com::BSTR server = AnsiToByteBstr("127.0.0.1:1");
  com::BSTR empty = AnsiToByteBstr("");
  EXPECT_EQ(SendMail2(&server, nullptr, nullptr), -1);
  EXPECT_EQ(SendMail2(&empty, &record, nullptr), -1);
  EXPECT_EQ(SendMail2(nullptr, &record, nullptr), -1);
  // No control file name.
  EXPECT_EQ(SendMail2(&server, &record, nullptr), -1);
  std::string missing = dir.File("missing.txt");
  // The record has already been through a call, which may have put a BSTR in this field, so the
  // old value is freed before it is overwritten; SysFreeString takes null.
  com::SysFreeString(record.controlFile);
  record.controlFile = AnsiToByteBstr(missing.c_str());
  EXPECT_EQ(SendMail2(&server, &record, nullptr), -2);
  // The host gets its text back in the form it gave it.
  EXPECT_EQ(ByteText(record.controlFile), missing);
  com::SysFreeString(record.controlFile);
  com::SysFreeString(server);
  com::SysFreeString(empty);
}

}  // namespace
