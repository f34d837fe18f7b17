// VCStr and VSocket as a host built with the platform's own C++ compiler
// uses them on x64: compiled for that ABI (clang, x86_64-pc-windows-msvc),
// so its member names, calling convention and field layout are that
// compiler's, linked against Vexor.lib. No runtime library is used.
#include <stddef.h>
#include <stdint.h>

class __declspec(dllimport) VCStr {
 public:
  VCStr();
  ~VCStr();
  void Add(char* bytes, int n);
  void AddStr(const char* text);
  char* Find(int ch);
  int GetLength();
  int GetSize();
  char* data;
  char* rest;
  int capacity;
  int length;
};

struct VSocketAddress {
  uint16_t family, port;
  uint32_t address;
  char zero[8];
};

class __declspec(dllimport) VSocket {
 public:
  VSocket();
  ~VSocket();
  int Connect(char* host, int port, int timeoutSeconds);
  int IsConnect();
  int IsConnected();
  unsigned long long GetSocket();
  char* GetResp();
  void Event(unsigned int message, unsigned long long wParam, long long lParam);
  VSocketAddress address;
  unsigned long long sock;
  void* window;
  void* lookupHandle;
  int abortState;
  unsigned lastMessage;
  int lastParam, phase, lastError, timeoutMs;
  VCStr sendPending;
  int sendOffset;
  VCStr received;
  int readPos, closed, connected, ftpLineCount;
  char ftpType;
  int ftpOpen, ftpCode;
  char replyText[1024];
  char hostName[64];
  int port;
  char ftpUser[64];
  char ftpPassword[64];
  void* logFile;
  int passive;
};

// The layouts vexor.h gives for x64.
static_assert(sizeof(VCStr) == 24 && offsetof(VCStr, capacity) == 16 && offsetof(VCStr, length) == 20, "VCStr");
static_assert(offsetof(VSocket, sock) == 16 && offsetof(VSocket, window) == 24, "VSocket handles");
static_assert(offsetof(VSocket, sendPending) == 64 && offsetof(VSocket, received) == 96, "VSocket buffers");
static_assert(offsetof(VSocket, ftpOpen) == 140 && offsetof(VSocket, replyText) == 148, "VSocket FTP fields");
static_assert(offsetof(VSocket, logFile) == 1368 && offsetof(VSocket, passive) == 1376, "VSocket tail");
static_assert(sizeof(VSocket) == 1384, "VSocket size");

extern "C" int printf(const char*, ...);

namespace {
int failed = 0;
void Expect(bool ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failed;
  }
}
}  // namespace

extern "C" int ClassChecks() {
  {
    VCStr s;
    Expect(s.data == nullptr && s.GetSize() == -1, "VCStr constructed empty");
    char bytes[] = "a.txt";
    s.Add(bytes, 5);
    s.AddStr("|b.txt");
    Expect(s.capacity == 5 + 2048 && s.GetLength() == 11, "VCStr grows by its rule");
    char* rest = s.Find('|');
    Expect(rest != nullptr && rest[0] == 'b' && s.length == 11 && s.rest == rest, "VCStr::Find splits");
  }
  {
    VSocket s;
    Expect(s.sock == ~0ull && s.IsConnect() == 1 && s.IsConnected() == 0, "VSocket constructed");
    char host[] = "127.0.0.1";
    // Port 1 on loopback refuses: a WinSock error number, not a time-out.
    Expect(s.Connect(host, 1, 5) > 0, "VSocket::Connect to a refused port");
    Expect(s.GetSocket() == s.sock, "VSocket::GetSocket is the field at 16");
    s.Event(0x0113, 10, 0);  // the time-out timer's message
    Expect(s.abortState == 1 && s.lastMessage == 0x0113, "VSocket::Event takes the timer message");
    Expect(s.GetResp() == s.replyText, "VSocket::GetResp");
  }
  return failed;
}
