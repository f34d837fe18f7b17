// The FTP members as a host program calls them: the library loaded at run
// time, the object in the host's memory, every call through an exported
// name (the platform compiler's decorated names on Windows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/api.h"
#include "platform/platform.h"
#include "servers/scripted_server.h"

namespace {

using namespace testing_servers;

#if VEXOR_TARGET_WIN32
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

struct alignas(8) HostVSocket {
  unsigned char bytes[VEXOR_TARGET_WIN32 ? 1344 : 4096];
};

TEST(LoadedVSocket, FtpLoginAndCommandThroughExportedMembers) {
  char folder[1024];
  ASSERT_TRUE(platform::ModuleFolder(folder, sizeof folder));
  std::string path = std::string(folder) + (VEXOR_TARGET_WIN32 ? "Vexor.dll" : "libvexor.so");
  void* library = platform::LoadRuntimeLibrary(path.c_str());
  ASSERT_NE(library, nullptr) << path;
  auto find = [&](const char* name) {
    void* symbol = platform::FindSymbol(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return symbol;
  };
  auto construct = reinterpret_cast<void*(MEMBER*)(HostVSocket*)>(find(kConstruct));
  auto destroy = reinterpret_cast<void(MEMBER*)(HostVSocket*)>(find(kDestroy));
  auto connect = reinterpret_cast<int(MEMBER*)(HostVSocket*, char*, int, int)>(find(kConnect));
  auto login = reinterpret_cast<int(MEMBER*)(HostVSocket*, char*, char*)>(find(kFtpConnect));
  auto command = reinterpret_cast<int(MEMBER*)(HostVSocket*, char*)>(find(kFtpCommand));
  auto reply = reinterpret_cast<char*(MEMBER*)(HostVSocket*)>(find(kGetResp));
  auto quit = reinterpret_cast<void(MEMBER*)(HostVSocket*)>(find(kFtpClose));
  ASSERT_TRUE(construct && destroy && connect && login && command && reply && quit);

  const std::vector<Step> script = {
      {S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"},
      {C, "PASS secret\r\n"}, {S, "230 welcome\r\n"}, {C, "SYST\r\n"},
      {S, "215 UNIX Type: L8\r\n"}, {C, "QUIT\r\n"}, {S, "221 bye\r\n"}, Close()};
  ScriptedServer server(script);
  HostVSocket s;
  std::memset(&s, 0xAB, sizeof s);
  construct(&s);
  char host[] = "127.0.0.1", user[] = "ann", password[] = "secret", syst[] = "SYST";
  ASSERT_EQ(connect(&s, host, server.port(), 5), 0);
  EXPECT_EQ(login(&s, user, password), 0);
  EXPECT_EQ(command(&s, syst), 2);
  EXPECT_STREQ(reply(&s), "215 UNIX Type: L8\r\n");
  if (VEXOR_TARGET_WIN32) {
    int32_t open;
    std::memcpy(&open, s.bytes + 108, 4);  // ftpOpen
    EXPECT_EQ(open, 1);
  }
  quit(&s);
  destroy(&s);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
  platform::FreeRuntimeLibrary(library);
}

}  // namespace
