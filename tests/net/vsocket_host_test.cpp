// VSocket as a host program meets it: the library loaded at run time (so its
// load hook or DllMain starts the engine), the object in the host's own
// memory, every call through an exported member name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/api.h"
#include "platform/platform.h"
#include "servers/scripted_server.h"
#include "support/loaded_library.h"

namespace {

using namespace testing_servers;

#if VEXOR_TARGET_WIN32
// Drives VSocket through function pointers found by exported name, on a plain block of bytes that
// stands for the object. Each platform branch defines the same constants in its own name mangling,
// and MEMBER as the calling convention, so the tests below are written once. Both tests fill the
// block with a pattern, construct, connect to a scripted server, converse, destroy and compare
// what the server received. The first loads and frees the library itself, while the second takes
// its symbols from a fixture. On Windows they also read fields at fixed offsets, which ties them
// to the object's layout.
#define MEMBER __attribute__((thiscall))
// The mangled name holds the parameter and return types, so changing a member's signature changes
// its export and the lookup below fails.
const char* const kConstruct = "??0VSocket@@QAE@XZ";
const char* const kDestroy = "??1VSocket@@QAE@XZ";
const char* const kConnect = "?Connect@VSocket@@QAEHPADHH@Z";
const char* const kWrite = "?WriteString@VSocket@@QAEHPADH@Z";
const char* const kReadString = "?ReadString@VSocket@@QAEHPADH@Z";
const char* const kRead = "?Read@VSocket@@QAEPADPAH0H@Z";
const char* const kFree = "?Free@VSocket@@QAEXPAD@Z";
const char* const kIsConnect = "?IsConnect@VSocket@@QAEHXZ";
const char* const kIsConnected = "?IsConnected@VSocket@@QAEHXZ";
const char* const kGetSocket = "?GetSocket@VSocket@@QAEIXZ";
const char* const kClose = "?Close@VSocket@@QAEXXZ";
// Public, as a host built from the class declaration imports it.
const char* const kEvent = "?Event@VSocket@@QAEXIIJ@Z";
const char* const kFtpConnect = "?FtpConnect@VSocket@@QAEHPAD0@Z";
const char* const kFtpCommand = "?FtpCommand@VSocket@@QAEHPAD@Z";
const char* const kGetResp = "?GetResp@VSocket@@QAEPADXZ";
const char* const kFtpClose = "?FtpClose@VSocket@@QAEXXZ";
#elif VEXOR_TARGET_WIN64
#define MEMBER
const char* const kConstruct = "??0VSocket@@QEAA@XZ";
const char* const kDestroy = "??1VSocket@@QEAA@XZ";
const char* const kConnect = "?Connect@VSocket@@QEAAHPEADHH@Z";
const char* const kWrite = "?WriteString@VSocket@@QEAAHPEADH@Z";
const char* const kReadString = "?ReadString@VSocket@@QEAAHPEADH@Z";
const char* const kRead = "?Read@VSocket@@QEAAPEADPEAH0H@Z";
const char* const kFree = "?Free@VSocket@@QEAAXPEAD@Z";
const char* const kIsConnect = "?IsConnect@VSocket@@QEAAHXZ";
const char* const kIsConnected = "?IsConnected@VSocket@@QEAAHXZ";
// The result is a 64-bit integer here (_K) and a 32-bit one in the branch above (I), following the
// width of the socket handle.
const char* const kGetSocket = "?GetSocket@VSocket@@QEAA_KXZ";
const char* const kClose = "?Close@VSocket@@QEAAXXZ";
const char* const kEvent = "?Event@VSocket@@QEAAXI_K_J@Z";
const char* const kFtpConnect = "?FtpConnect@VSocket@@QEAAHPEAD0@Z";
const char* const kFtpCommand = "?FtpCommand@VSocket@@QEAAHPEAD@Z";
const char* const kGetResp = "?GetResp@VSocket@@QEAAPEADXZ";
const char* const kFtpClose = "?FtpClose@VSocket@@QEAAXXZ";
#else
#define MEMBER
// In this mangling a number gives the length of the name after it, as in 7VSocket. Return types of
// such members are not part of the name, so a changed one would go unnoticed by the lookup.
const char* const kConstruct = "_ZN7VSocketC1Ev";
const char* const kDestroy = "_ZN7VSocketD1Ev";
const char* const kConnect = "_ZN7VSocket7ConnectEPcii";
const char* const kWrite = "_ZN7VSocket11WriteStringEPci";
const char* const kReadString = "_ZN7VSocket10ReadStringEPci";
// S0_ repeats a type already named, here the int pointer: the parameters are two int pointers and
// an int.
const char* const kRead = "_ZN7VSocket4ReadEPiS0_i";
const char* const kFree = "_ZN7VSocket4FreeEPc";
const char* const kIsConnect = "_ZN7VSocket9IsConnectEv";
const char* const kIsConnected = "_ZN7VSocket11IsConnectedEv";
const char* const kGetSocket = "_ZN7VSocket9GetSocketEv";
const char* const kClose = "_ZN7VSocket5CloseEv";
const char* const kEvent = "_ZN7VSocket5EventEjjl";
const char* const kFtpConnect = "_ZN7VSocket10FtpConnectEPcS0_";
const char* const kFtpCommand = "_ZN7VSocket10FtpCommandEPc";
const char* const kGetResp = "_ZN7VSocket7GetRespEv";
const char* const kFtpClose = "_ZN7VSocket8FtpCloseEv";
#endif

// A host allocates the object itself: on Windows exactly its 1344 bytes
// (1384 on x64, where the socket handle at 16 is 8 bytes wide and ftpOpen
// moves from 108 to 140). Event takes WPARAM and LPARAM, 8 bytes on x64.
#if VEXOR_TARGET_WIN64
constexpr size_t kObjectSize = 1384, kSockSize = 8, kFtpOpenAt = 140;
using HostWParam = uint64_t;
using HostLParam = int64_t;
#else
// Outside Windows 4096 is only room for the object: no field is read there, so kFtpOpenAt goes
// unused.
constexpr size_t kObjectSize = VEXOR_TARGET_WIN32 ? 1344 : 4096, kSockSize = 4, kFtpOpenAt = 108;
using HostWParam = unsigned;
using HostLParam = long;
#endif
// A byte array alone may start at any address; the alignment gives the object's pointers and
// handles a proper place.
struct alignas(8) HostVSocket {
  unsigned char bytes[kObjectSize];
};

TEST(LoadedVSocket, ConversationThroughExportedMembers) {
  char folder[1024];
  ASSERT_TRUE(platform::ModuleFolder(folder, sizeof folder));
  // The file name is appended directly, so the folder has to come with its closing separator.
  std::string path = std::string(folder) + (VEXOR_TARGET_WINDOWS ? "Vexor.dll" : "libvexor.so");
  void* library = platform::LoadRuntimeLibrary(path.c_str());
  ASSERT_NE(library, nullptr) << path;
  // Reports a missing name but goes on, so one run lists them all; the ASSERT after the lookups
  // stops before a null pointer is called.
  auto find = [&](const char* name) {
    void* symbol = platform::FindSymbol(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return symbol;
  };
  // The object is passed as an ordinary first argument, and MEMBER makes the call match: on 32-bit
  // Windows thiscall expects it in a register. These types must agree with the names above, as the
  // compiler cannot check the casts.
  auto construct = reinterpret_cast<void*(MEMBER*)(HostVSocket*)>(find(kConstruct));
  auto destroy = reinterpret_cast<void(MEMBER*)(HostVSocket*)>(find(kDestroy));
  auto connect = reinterpret_cast<int(MEMBER*)(HostVSocket*, char*, int, int)>(find(kConnect));
  auto write = reinterpret_cast<int(MEMBER*)(HostVSocket*, char*, int)>(find(kWrite));
  auto readString = reinterpret_cast<int(MEMBER*)(HostVSocket*, char*, int)>(find(kReadString));
  auto read = reinterpret_cast<char*(MEMBER*)(HostVSocket*, int*, int*, int)>(find(kRead));
  auto release = reinterpret_cast<void(MEMBER*)(HostVSocket*, char*)>(find(kFree));
  auto isConnect = reinterpret_cast<int(MEMBER*)(HostVSocket*)>(find(kIsConnect));
  auto isConnected = reinterpret_cast<int(MEMBER*)(HostVSocket*)>(find(kIsConnected));
  auto getSocket = reinterpret_cast<uintptr_t(MEMBER*)(HostVSocket*)>(find(kGetSocket));
  auto close = reinterpret_cast<void(MEMBER*)(HostVSocket*)>(find(kClose));
  auto event = reinterpret_cast<void(MEMBER*)(HostVSocket*, unsigned, HostWParam, HostLParam)>(find(kEvent));
  ASSERT_TRUE(construct && destroy && connect && write && readString && read && release &&
              isConnect && isConnected && getSocket && close && event);

  ScriptedServer server({{S, "220 hi\r\n"}, {C, "QUIT\r\n"}, {S, "221 bye\r\n"}, ExpectClose()});
  HostVSocket s;
  // Memory from a host is not zeroed. The pattern makes a field that the constructor forgets hold
  // rubbish and not a convenient 0.
  std::memset(&s, 0xAB, sizeof s);
  void* self = construct(&s);
  // Constructors return the object's address under the Microsoft convention only, so the result is
  // not looked at elsewhere.
  if (VEXOR_TARGET_WINDOWS) {
    EXPECT_EQ(self, &s);
    uint64_t sock = 0;
    // Copied into a zeroed 64-bit value: a 4-byte handle fills the low half on these little-endian
    // targets and compares directly.
    std::memcpy(&sock, s.bytes + 16, kSockSize);
    EXPECT_EQ(sock, kSockSize == 8 ? ~uint64_t{0} : 0xFFFFFFFFu);  // no socket yet
  }
  // The two similar names differ: IsConnect is already 1 on a new object and turns 0 after Close,
  // while IsConnected follows the connection.
  EXPECT_EQ(isConnect(&s), 1);
  EXPECT_EQ(isConnected(&s), 0);
  char host[] = "127.0.0.1";
  ASSERT_EQ(connect(&s, host, server.port(), 5), 0);
  EXPECT_EQ(isConnected(&s), 1);
  if (VEXOR_TARGET_WINDOWS) {
    uint64_t sock = 0;
    std::memcpy(&sock, s.bytes + 16, kSockSize);
    EXPECT_EQ(sock, getSocket(&s));
  }
  char line[64];
  EXPECT_EQ(readString(&s, line, sizeof line), 0);
  EXPECT_STREQ(line, "220 hi");
  char quit[] = "QUIT\r\n";
  // The length 6 leaves out the array's closing NUL, which must not reach the server.
  EXPECT_EQ(write(&s, quit, 6), 0);
  int length = 0, status = 0;
  char* block = read(&s, &length, &status, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, static_cast<size_t>(length)), "221 bye\r\n");
  // The block comes from the library and goes back through its own Free, since host and library
  // may use different heaps.
  release(&s, block);
  // The host's own timer message aborts the object: every later wait ends.
  event(&s, 0x0113, 10, 0);
  EXPECT_EQ(readString(&s, line, sizeof line), -2);
  // The script ends by expecting the client to close, so this must come before the wait for the
  // server.
  close(&s);
  EXPECT_EQ(isConnect(&s), 0);
  // HostVSocket has no destructor of its own, so the exported one has to be called by hand, once.
  destroy(&s);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), "QUIT\r\n");
  // Comes last, because the function pointers and the object's code are gone after it.
  platform::FreeRuntimeLibrary(library);
}

// The FTP members the same way.
using LoadedFtp = LoadedLibrary;

TEST_F(LoadedFtp, LoginAndCommandThroughExportedMembers) {
  auto construct = Find<void*(MEMBER*)(HostVSocket*)>(kConstruct);
  auto destroy = Find<void(MEMBER*)(HostVSocket*)>(kDestroy);
  auto connect = Find<int(MEMBER*)(HostVSocket*, char*, int, int)>(kConnect);
  auto login = Find<int(MEMBER*)(HostVSocket*, char*, char*)>(kFtpConnect);
  auto command = Find<int(MEMBER*)(HostVSocket*, char*)>(kFtpCommand);
  auto reply = Find<char*(MEMBER*)(HostVSocket*)>(kGetResp);
  auto quit = Find<void(MEMBER*)(HostVSocket*)>(kFtpClose);
  ASSERT_TRUE(construct && destroy && connect && login && command && reply && quit);

  // Kept in a variable because the client's side of it is compared with the received bytes at the
  // end.
  const std::vector<Step> script = {
      {S, "220 ready\r\n"}, {C, "USER ann\r\n"}, {S, "331 password\r\n"},
      {C, "PASS secret\r\n"}, {S, "230 welcome\r\n"}, {C, "SYST\r\n"},
      {S, "215 UNIX Type: L8\r\n"}, {C, "QUIT\r\n"}, {S, "221 bye\r\n"}, Close()};
  ScriptedServer server(script);
  HostVSocket s;
  std::memset(&s, 0xAB, sizeof s);
  construct(&s);
  // Arrays and not literals, as the members take writable char pointers.
  char host[] = "127.0.0.1", user[] = "ann", password[] = "secret", syst[] = "SYST";
  ASSERT_EQ(connect(&s, host, server.port(), 5), 0);
  EXPECT_EQ(login(&s, user, password), 0);
  // The script answers SYST with 215 and the call is to give 2; the reply's full text, CR LF
  // included, is then had from GetResp.
  EXPECT_EQ(command(&s, syst), 2);
  EXPECT_STREQ(reply(&s), "215 UNIX Type: L8\r\n");
  if (VEXOR_TARGET_WINDOWS) {
    int32_t open;
    // Copied and not read through a cast pointer, because the block is declared as bytes.
    std::memcpy(&open, s.bytes + kFtpOpenAt, 4);  // ftpOpen
    EXPECT_EQ(open, 1);
  }
  // Sends the QUIT that the script still waits for; the object is destroyed only after that.
  quit(&s);
  destroy(&s);
  ASSERT_TRUE(server.WaitFinished());
  EXPECT_EQ(server.Received(), ClientText(script));
}

}  // namespace
