// VSocket: one TCP connection with blocking, line-oriented operations on top
// of asynchronous sockets, and the FTP client built on it. Exported to host
// programs, which allocate the object themselves: the fields and their order
// are part of the binary interface.
//
// Return codes of Connect, WriteString and ReadString (and Read's status):
//   0 success, -1 closed (Connect: no socket or no window), -2 the wait timed
//   out (sticky until a new socket is opened), -3 the peer closed or no data
//   (Connect: the name lookup could not be started), -4 (ReadString) a line
//   longer than 1 MiB: the connection is out of step and has been closed,
//   positive: a WinSock error number (the same numbers on every target).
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
// How long one reply may take in all, counted from begin: ten times the
// time-out of one wait, that time-out taken as the timer takes it (so a
// time-out of 0 still ends a wait at once, and a reply in 100 ms).
struct ReplyClock {
  uint32_t begin;
  uint32_t limitMs;
};
ReplyClock StartReplyClock(const VSocket& socket);
// ReadString with a bound of maxBytes on the line (net/reply_reader.h: see
// there) and the reply's clock; without a clock the line has one of its
// own. A wait past the clock's limit ends as a time-out does (-2, sticky).
int ReadLineWithin(VSocket& socket, char* buffer, int size, size_t maxBytes, size_t* lineBytes,
                   const ReplyClock* clock = nullptr);
// At most size of the bytes that came and were not consumed yet, waiting
// (as ReadString does) when there are none: 0 with the count in *got, or
// ReadString's codes. A protocol that knows how many bytes follow (an IMAP
// literal) takes exactly those and leaves the rest for the next line.
int ReadBytesWithin(VSocket& socket, char* buffer, int size, int* got);
// The bytes that came and were not consumed yet, in place in the socket's
// own buffer, received in large pieces (waiting as ReadString does) when
// there are none: 0 with *data and *length, valid until the next call on
// the socket, or ReadString's codes. A body that ends in a marker is looked
// at where it lies; ConsumeReceived takes the bytes that belong to it and
// leaves the rest for the next reply.
int ReceivedBytes(VSocket& socket, const char** data, int* length);
void ConsumeReceived(VSocket& socket, int count);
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
  // Resolves host (an IPv6 literal, bare or in brackets as "[::1]"; else a
  // text starting with a digit is a dotted address; else a name, looked up
  // in both families), connects and waits at most timeoutSeconds for each
  // step. A name's addresses are tried in the resolver's order while
  // connections fail (not after a time-out); the result is the last one's.
  // The address field holds an IPv4 peer; for an IPv6 one it holds the port
  // and the system's IPv6 family number, and the address is kept beside the
  // object.
  // A host text ending in ":tls" speaks TLS from the first byte (a failed
  // handshake closes the socket, returns 10053 and leaves the reason in
  // GetResp); ":starttls" has FtpConnect upgrade with AUTH TLS.
  int Connect(char* host, int port, int timeoutSeconds);
  // Sends all length bytes, waiting for the send queue to drain if needed.
  int WriteString(char* bytes, int length);
  // The next line without its terminator (LF, or CR LF), cut to size - 1
  // bytes (the rest of a cut line is dropped), NUL-terminated. One line may
  // take ten times the time-out in all (-2 then, as for one wait) and hold
  // at most 1 MiB (-4 past it: the connection is closed).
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
  // Handles one timer, lookup or socket message.
  void Event(unsigned int message, platform::MessageWParam wParam, platform::MessageLParam lParam);

  // ---- FTP client: this object's connection is the control connection ----
  // Reads the greeting and logs in with USER and, when asked, PASS: 0 logged
  // in, 1 refused or failed, -1 the control socket option could not be set.
  // A user name or password holding CR or LF returns 1 before anything is
  // read or sent.
  int FtpConnect(char* user, char* password);
  // Logs in through a firewall: optionally USER/PASS firstUser and
  // firstPassword, then the intermediate command as it stands, then as
  // FtpConnect with user and password. Null skips the first login or the
  // command. Results as FtpConnect.
  int FtpConnect2(char* firstUser, char* firstPassword, char* command, char* user,
                  char* password);
  // Sends one command line (without its line end) and reads the reply: its
  // class 1 to 5, 0 for a code outside 100 to 599, or an engine code. "PASV"
  // sends nothing, returns 2 and makes later transfers passive. A line
  // holding CR or LF, or longer than kFtpMaxCommand bytes, is refused with
  // -1 and nothing is sent.
  int FtpCommand(char* command);
  // Runs a transfer command (RETR name, LIST, STOR name ...) with a data
  // connection of its own, after TYPE when type (A, I, L for "L 8" ...)
  // differs from the last one. The class of the final reply (2: done), or 0
  // when the transfer could not start or the local file could not be
  // created, written or read.
  int RetrieveFile(char* command, char* localPath, char type);
  int SendFile(char* command, char* localPath, char type);
  // QUIT, then Close.
  void FtpClose();
  // Closes, connects again to the same host and port and logs in again with
  // the stored user name and password: Connect's non-zero code, or
  // FtpConnect's result.
  int ReConnect();
  // The session log: every command (passwords as "PASS xxxxx"), every reply
  // line and the outcome of each transfer, with local time stamps. append 0
  // starts the file afresh. 0 opened, -1 not.
  int OpenLog(char* path, int append);
  void CloseLog();

  // The longest command line, its CR LF not counted.
  static constexpr int kFtpMaxCommand = 509;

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
                                 size_t* lineBytes, const net::ReplyClock* clock);
  friend int net::ReadBytesWithin(VSocket& socket, char* buffer, int size, int* got);

  // Makes the hidden window and claims a registry slot; 1 made, 0 not.
  int Create();
  // Pumps until message has been handled (1 when it carried no error) or
  // the wait was aborted (0).
  int Wait(unsigned int message);
  // One connection attempt to the address (again: after one that failed):
  // 0 connected, -2 timed out, or the WinSock error.
  int ConnectTo(const platform::NetAddress& to, bool again);
  // The next complete line out of received, terminator replaced by NUL.
  char* TakeLine();
  // One message of the thread dispatched, or up to 50 ms waited for one.
  void PumpOnce();

  // FTP: one command line (text + argument), logged, and its reply.
  int Command(const char* text, const char* argument);
  // One reply of one or more lines into replyText; its class.
  int ReadDisplayLine();
  // AUTH TLS and the handshake on the control connection; false (the reason
  // in the reply text) when the server refuses or the handshake fails.
  bool SecureControl();
  // PBSZ 0 and PROT P on a secured control connection: every data
  // connection then goes under TLS. True when done or not secured.
  bool ProtectData();
  // The TLS handshake on a data connection when the control connection is
  // secured; false (data closed, the server's reply read, the reason in the
  // reply text) when it fails.
  bool SecureData(platform::SocketHandle data);
  // Ends an upload's TLS data connection in order before it is closed.
  void EndUploadInOrder(platform::SocketHandle data);
  // TYPE, when type differs from the last one ("TYPE L 8" for 'L').
  void SetTransferType(char type);
  // A listener announced with PORT, or a data connection made after PASV;
  // kInvalidSocket when none could be had.
  platform::SocketHandle GetFTPListenSocket();
  platform::SocketHandle GetFTPPasvSocket();
  // Moves the file over the data connection, in 64 KiB blocks (image
  // changes nothing: bytes go as they are). 1 done, 0 nothing happened (no
  // data came in time; the local file to send cannot be opened), -1 the
  // transfer is incomplete (the local file could not be created or
  // written; the data connection broke with an error; the sending stopped
  // early).
  int ReadMass(platform::SocketHandle data, char* path, int image);
  int SendMass(platform::SocketHandle data, char* path, int image);
  // Opens the data connection for a transfer command (PASV or PORT, as the
  // mode is) and sends the command: true with the connection in *data;
  // false with the transfer's result in *result (download: whether a
  // refused passive connection is shut down first).
  bool OpenTransfer(char* command, bool download, platform::SocketHandle* data, int* result);
  // Takes the server's connection to the listener (which it closes) within
  // the time-out: 1 with it in *data, 0 none came (a time-out aborts the
  // object), -1 it came from another host than the control connection's
  // peer and was refused.
  int AcceptDataConnection(platform::SocketHandle listener, platform::SocketHandle* data);
  // Closes a data connection or listener.
  void DoClose(platform::SocketHandle data);
  // A transfer during which the server flooded the control connection
  // past a reply's bound: logged, the connection closed, result 0.
  int EndFlooded();
  void WriteLog(const char* text);
};
