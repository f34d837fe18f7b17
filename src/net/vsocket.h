// VSocket: one TCP connection with blocking, line-oriented operations on top
// of asynchronous sockets, and the FTP client built on it. Exported to host
// programs, which allocate the object themselves: the fields and their order
// are part of the binary interface.
//
// Return codes of Connect, WriteString and ReadString (and Read's status):
//   0 success, -1 closed (Connect: no socket or no window), -2 the wait timed
//   out (sticky until a new socket is opened), -3 the peer closed or no data
//   (Connect: the name lookup could not be started), positive: a WinSock
//   error number (the same numbers on every target).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/api.h"
#include "foundation/vcstr.h"
#include "platform/net.h"
#include "platform/platform.h"

// An IPv4 socket address as the socket calls take it.
struct VSocketAddress {
  uint16_t family;
  uint16_t port;     // network order
  uint32_t address;  // network order
  char zero[8];
};

class VSocket;
namespace net {
void DispatchToSocket(VSocket* socket, unsigned message, uintptr_t wParam, long lParam);
// ReadString with a bound (net/reply_reader.h): see there.
int ReadLineWithin(VSocket& socket, char* buffer, int size, size_t maxBytes, size_t* lineBytes);
}

class VEXOR_API VSocket {
 public:
  VSocket();
  // Ends an FTP login, closes, destroys the window and frees the buffers.
  ~VSocket();
  // Copies every field: both objects then share the socket, window and
  // storage, and only one of them may be closed or destroyed.
  VSocket& operator=(const VSocket& other);
  VSocket(const VSocket&) = delete;

  // Resets per-connection state and makes a new TCP socket.
  platform::SocketHandle Open();
  // Shuts the connection down and closes the socket; the window stays.
  // Connect works again afterwards (on a new socket).
  void Close();
  // Resolves host (a text starting with a digit is a dotted address),
  // connects and waits at most timeoutSeconds for each step.
  int Connect(char* host, int port, int timeoutSeconds);
  // Sends all length bytes, waiting for the send queue to drain if needed.
  int WriteString(char* bytes, int length);
  // The next line without its terminator (LF, or CR LF), cut to size - 1
  // bytes (the rest of a cut line is dropped), NUL-terminated.
  int ReadString(char* buffer, int size);
  // Everything received and not yet consumed, in a new block (release it
  // with Free), NUL-terminated; null with *status set when there is none.
  // With peek, the socket's queued bytes are added and nothing is consumed.
  char* Read(int* length, int* status, int peek);
  // The host name of the local end; its length, or 0 on failure.
  int GetMyDomainName(char* buffer, int maxLength);
  void Free(char* block);
  void Flush();
  platform::SocketHandle GetSocket();
  int IsConnect();
  int IsConnected();
  char* GetResp();

  // Fields in their binary order.
  VSocketAddress address;
  platform::SocketHandle sock;
  platform::NetWindow window;
  platform::LookupHandle lookupHandle;
  int32_t abortState;  // 0, 1 timer fired, -3 peer closed
  uint32_t lastMessage;
  int32_t lastParam;
  int32_t phase;  // 0 lookup, 1 connecting, 2 connected
  int32_t lastError;
  int32_t timeoutMs;
  VCStr sendPending;
  int32_t sendOffset;
  VCStr received;
  int32_t readPos;
  int32_t closed;
  int32_t connected;
  int32_t ftpLineCount;
  char ftpType;
  int32_t ftpOpen;
  int32_t ftpCode;
  char replyText[1024];
  char hostName[64];
  int32_t port;
  char ftpUser[64];
  char ftpPassword[64];
  platform::FileHandle logFile;
  int32_t passive;

 private:
  friend void net::DispatchToSocket(VSocket* socket, unsigned message, uintptr_t wParam,
                                    long lParam);
  friend int net::ReadLineWithin(VSocket& socket, char* buffer, int size, size_t maxBytes,
                                 size_t* lineBytes);

  // Makes the hidden window and claims a registry slot; 1 made, 0 not.
  int Create();
  // Pumps until message has been handled (1 when it carried no error) or
  // the wait was aborted (0).
  int Wait(unsigned int message);
  // Handles one timer, lookup or socket message.
  void Event(unsigned int message, unsigned int wParam, long lParam);
  // The next complete line out of received, terminator replaced by NUL.
  char* TakeLine();
  // One message of the thread dispatched, or up to 50 ms waited for one.
  void PumpOnce();
};
