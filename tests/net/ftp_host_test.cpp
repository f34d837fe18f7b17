// The FTP members as a host program calls them: the library loaded at run
// time, the object in the host's memory, every call through an exported
// name (the platform compiler's decorated names on Windows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/api.h"
#include "servers/scripted_server.h"
#include "support/loaded_library.h"

namespace {

using namespace testing_servers;

#if VEXOR_TARGET_WIN32
// Runs one short FTP session through function pointers looked up by decorated name, so names,
// calling convention and behaviour are tested together. MEMBER and the name constants are chosen
// per target and must agree with the signatures given to Find. The test constructs the object in
// raw storage, connects, logs in, sends SYST, quits and destroys it, then compares what the server
// received with the script.
#define MEMBER __attribute__((thiscall))
const char* const kConstruct = "??0VSocket@@QAE@XZ";
const char* const kDestroy = "??1VSocket@@QAE@XZ";
const char* const kConnect = "?Connect@VSocket@@QAEHPADHH@Z";
const char* const kFtpConnect = "?FtpConnect@VSocket@@QAEHPAD0@Z";
const char* const kFtpCommand = "?FtpCommand@VSocket@@QAEHPAD@Z";
const char* const kGetResp = "?GetResp@VSocket@@QAEPADXZ";
const char* const kFtpClose = "?FtpClose@VSocket@@QAEXXZ";
#else
#define MEMBER
const char* const kConstruct = "_ZN7VSocketC1Ev";
const char* const kDestroy = "_ZN7VSocketD1Ev";
const char* const kConnect = "_ZN7VSocket7ConnectEPcii";
const char* const kFtpConnect = "_ZN7VSocket10FtpConnectEPcS0_";
const char* const kFtpCommand = "_ZN7VSocket10FtpCommandEPc";
const char* const kGetResp = "_ZN7VSocket7GetRespEv";
const char* const kFtpClose = "_ZN7VSocket8FtpCloseEv";
#endif

// Raw storage for a VSocket, 1344 bytes on 32-bit Windows and 4096 elsewhere. An object that
// outgrew it would be constructed past its end.
struct alignas(8) HostVSocket {
  unsigned char bytes[VEXOR_TARGET_WIN32 ? 1344 : 4096];
};

using LoadedFtp = LoadedLibrary;

TEST_F(LoadedFtp, LoginAndCommandThroughExportedMembers) {
  auto construct = Find<void*(MEMBER*)(HostVSocket*)>(kConstruct);
  auto destroy = Find<void(MEMBER*)(HostVSocket*)>(kDestroy);
  auto connect = Find<int(MEMBER*)(HostVSocket*, char*, int, int)>(kConnect);
  auto login = Find<int(MEMBER*)(HostVSocket*, char*, char*)>(kFtpConnect);
  auto command = Find<int(MEMBER*)(HostVSocket*, char*)>(kFtpCommand);
  auto reply = Find<char*(MEMBER*)(HostVSocket*)>(kGetResp);
  auto quit = Find<void(MEMBER*)(HostVSocket*)>(kFtpClose);
  // Checked before the first call, since calling through a null pointer would crash the test
  // program.
  ASSERT_TRUE(construct && destroy && connect && login && command && reply && quit);

  const std::vector<Step> script = {
      {S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"},
      {C, "PASS secret\r\n"}, {S, "230 welcome\r\n"}, {C, "SYST\r\n"},
      {S, "215 UNIX Type: L8\r\n"}, {C, "QUIT\r\n"}, {S, "221 bye\r\n"}, Close()};
  ScriptedServer server(script);
  HostVSocket s;
  // The fill keeps any field from being zero by luck: the constructor has to set whatever the
  // later calls read.
  std::memset(&s, 0xAB, sizeof s);
  construct(&s);
  char host[] = "127.0.0.1", user[] = "ann", password[] = "secret", syst[] = "SYST";
  ASSERT_EQ(connect(&s, host, server.port(), 5), 0);
  EXPECT_EQ(login(&s, user, password), 0);
  EXPECT_EQ(command(&s, syst), 2);
  EXPECT_STREQ(reply(&s), "215 UNIX Type: L8\r\n");
  if (VEXOR_TARGET_WIN32) {
    int32_t open;
    // Read at a fixed byte offset, which ties the test to the Windows layout of the object.
    std::memcpy(&open, s.bytes + 108, 4);  // ftpOpen
    EXPECT_EQ(open, 1);
  }
  quit(&s);
  destroy(&s);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
}

}  // namespace
