// FTP transfers: data connections in active mode (PORT, then the server
// connects to us) and passive mode (PASV, then we connect to the server),
// and the file streamed over them. Over IPv6 the commands are EPRT and
// EPSV (RFC 2428): PORT and PASV carry IPv4 addresses only. Every wait pumps the thread's messages
// and ends after the object's time-out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "net/ftp_progress.h"
#include "net/ftp_text.h"
#include "net/peer_address.h"
#include "net/reply_reader.h"
#include "net/tls.h"
#include "net/transport.h"
#include "net/vsocket.h"
#include "platform/net_address.h"

namespace {

// Files are streamed in blocks of this size, each received or sent in as
// few calls as the socket allows. (Blocks of 8760 bytes sent in 1024-byte
// pieces cost a send call per kilobyte: uploads ran at a quarter of curl's
// rate, downloads at 1.9 times it; with 64 KiB blocks at 1.0 to 1.4 and 3
// to 4 times. 256 KiB blocks took downloads from 2.2 to 3.7 times curl's
// rate on a busy machine, and doubled both rates of the Windows build
// under Wine, where every call is a trip through its server; 1 MiB ones
// were no faster.)
constexpr unsigned long kBlockSize = 256 * 1024;
// The most one send from a file asks for: the socket takes what fits.
constexpr long kFileSendBytes = 4 << 20;

// Pumps until a data connection's notification has been handled (1), the
// time-out has passed (0) or the object is aborted (-1). Unlike the
// engine's Wait it starts no timer, so a slow transfer does not abort the
// control connection: the server's final reply says how it went.
// More than a reply's bound came over the control connection: the server
// floods it, and the transfer cannot end in step.
bool ControlFlooded(VSocket& s) {
  return static_cast<size_t>(s.received.GetLength() - s.readPos) > kMaxReplyBytes;
}

// The server is on this machine: the far end of the data connection is
// on the loopback network or has this end's own address.
bool ServerIsLocal(VSocket& s, platform::SocketHandle data) {
  const platform::NetAddress peer = net::PeerAddress(s);
  platform::NetAddress local;
  return platform::IsLoopback(peer) ||
         (platform::LocalNetAddress(data, &local) && platform::SameNetAddress(local, peer));
}

int AwaitDataEvent(VSocket& s) {
  s.lastMessage = 0;
  const uint32_t limit = static_cast<uint32_t>(s.timeoutMs);
  const uint32_t begin = platform::TickCount();
  while (s.lastMessage != platform::kDataMessage) {
    if (s.abortState != 0 || ControlFlooded(s)) return -1;
    uint32_t spent = platform::TickCount() - begin;
    if (spent >= limit) return 0;
    platform::PumpNetMessages(std::min<uint32_t>(50, limit - spent));
  }
  return 1;
}


}  // namespace

platform::SocketHandle VSocket::GetFTPListenSocket() {
  if (sock == platform::kInvalidSocket) return platform::kInvalidSocket;
  platform::NetAddress local;
  const bool v6 = platform::LocalNetAddress(sock, &local) && local.family == platform::kFamilyIpv6;
  int listenPort = 0;
  // Over IPv6 the listener waits on the control connection's own address.
  platform::SocketHandle listener =
      platform::ListenOn(v6 ? local : platform::Ipv4NetAddress(0), &listenPort, 1);
  if (listener == platform::kInvalidSocket) return listener;
  char line[96];
  if (v6) {
    std::snprintf(line, sizeof line, "EPRT |2|%s|%d|", net::AddressText(local).c_str(), listenPort);
  } else {
    uint32_t v4 = 0;
    if (!platform::LocalAddress(sock, &v4)) {
      DoClose(listener);
      return platform::kInvalidSocket;
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&v4);
    std::snprintf(line, sizeof line, "PORT %d,%d,%d,%d,%d,%d", b[0], b[1], b[2], b[3],
                  (listenPort >> 8) & 0xFF, listenPort & 0xFF);
  }
  int rc = Command(line, "");
  if (rc == 2) return listener;
  ftpCode = rc;
  DoClose(listener);
  return platform::kInvalidSocket;
}

platform::SocketHandle VSocket::GetFTPPasvSocket() {
  const platform::NetAddress peer = net::PeerAddress(*this);
  int dataPort = 0;
  if (peer.family == platform::kFamilyIpv6) {
    // EPSV names the port alone: the data connection goes to the control
    // connection's peer.
    char epsv[] = "EPSV\r\n";
    WriteString(epsv, 6);
    WriteLog(epsv);
    if (ReadDisplayLine() != 2) return platform::kInvalidSocket;
    if (!ftp::ParseEpsvReply(replyText, &dataPort)) return platform::kInvalidSocket;
  } else {
    char pasv[] = "PASV\r\n";
    WriteString(pasv, 6);
    WriteLog(pasv);
    if (ReadDisplayLine() != 2) return platform::kInvalidSocket;
    int n[6];
    if (!ftp::ParsePasvReply(replyText, n)) return platform::kInvalidSocket;
    // The data connection goes where the control connection goes: an
    // address in the reply could aim us at any host (the server's or a
    // forger's choice), so only its port is taken.
    platform::NetAddress offered;
    offered.family = platform::kFamilyIpv4;
    for (int i = 0; i < 4; ++i) offered.bytes[i] = static_cast<unsigned char>(n[i]);
    if (!platform::SameNetAddress(offered, peer)) {
      char note[96];
      std::snprintf(note, sizeof note, "PASV address %s ignored, connecting to %s",
                    net::AddressText(offered).c_str(), net::AddressText(peer).c_str());
      WriteLog(note);
    }
    dataPort = n[4] * 256 + n[5];
  }

  platform::SocketHandle data = platform::OpenTcpSocket(peer.family);
  if (data == platform::kInvalidSocket) return data;
  platform::DiscardSocketMessages(window, platform::kDataMessage);
  int rc = platform::SelectSocketEvents(data, window, platform::kDataMessage,
                                        platform::kEventConnect);
  if (rc == 0) rc = platform::ConnectSocket(data, peer, dataPort);
  if (rc == platform::kErrWouldBlock) rc = Wait(platform::kDataMessage) ? 0 : -2;
  if (rc != 0) {
    DoClose(data);
    return platform::kInvalidSocket;
  }
  // Nagle's rule stays on: a file goes out in many small sends, which it
  // joins into full segments.
  platform::SetNoDelay(data, false);
  platform::SleepMs(5);
  return data;
}

int VSocket::AcceptDataConnection(platform::SocketHandle listener, platform::SocketHandle* data) {
  platform::DiscardSocketMessages(window, platform::kDataMessage);
  platform::NetAddress peer;
  *data = platform::kInvalidSocket;
  if (platform::SelectSocketEvents(listener, window, platform::kDataMessage,
                                   platform::kEventAccept) == 0) {
    // The engine's timer limits the wait; when it fires the object is
    // aborted, as for any wait on the control connection.
    *data = platform::AcceptWaiting(listener, &peer);
    while (*data == platform::kInvalidSocket &&
           platform::LastNetError() == platform::kErrWouldBlock && Wait(platform::kDataMessage)) {
      *data = platform::AcceptWaiting(listener, &peer);
    }
  }
  DoClose(listener);
  if (*data == platform::kInvalidSocket) return 0;
  if (!platform::SameNetAddress(peer, net::PeerAddress(*this))) {
    // Whoever else reaches the port first must not feed or drain the file.
    char note[96];
    std::snprintf(note, sizeof note, "data connection from %s refused", net::AddressText(peer).c_str());
    WriteLog(note);
    DoClose(*data);
    *data = platform::kInvalidSocket;
    return -1;
  }
  return 1;
}

void VSocket::DoClose(platform::SocketHandle data) {
  if (data == platform::kInvalidSocket) return;
  net::EndTls(data);
  if (platform::NetIsBlocking()) {
    platform::NetCancelBlockingCall();
    abortState = 1;
  }
  platform::CloseSocket(data);
}

void VSocket::EndUploadInOrder(platform::SocketHandle data) {
  // The server's TLS messages (session tickets) lie unread on the data
  // connection: closing it so would reset it and lose what is still on its
  // way. The closing alert and our end go first, then the server's close
  // is awaited.
  net::EndTls(data);
  platform::ShutdownSocket(data, 1);
  platform::SelectSocketEvents(data, window, platform::kDataMessage,
                               platform::kEventRead | platform::kEventClose);
  char drain[4096];
  for (size_t drained = 0; drained < kMaxReplyBytes;) {
    long n = platform::ReceiveBytes(data, drain, sizeof drain, false);
    if (n > 0) {
      drained += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && platform::LastNetError() == platform::kErrWouldBlock && AwaitDataEvent(*this) == 1) continue;
    break;
  }
}

bool VSocket::SecureData(platform::SocketHandle data) {
  if (net::TlsFor(sock) == nullptr) return true;
  std::string why;
  if (net::StartDataTls(*this, data, &why)) return true;
  WriteLog(why.c_str());
  DoClose(data);
  ReadDisplayLine();  // the server's word on the lost transfer
  std::snprintf(replyText, sizeof replyText, "%s", why.c_str());
  return false;
}

bool VSocket::OpenTransfer(char* command, bool download, platform::SocketHandle* data,
                           int* result) {
  *result = 0;
  if (passive) {
    *data = GetFTPPasvSocket();
    if (*data == platform::kInvalidSocket) return false;
    if (Command(command, "") != 1) {
      if (download) platform::ShutdownSocket(*data, 2);
      DoClose(*data);
      return false;
    }
    return true;
  }
  platform::SocketHandle listener = GetFTPListenSocket();
  if (listener == platform::kInvalidSocket) {
    *result = ftpCode;
    return false;
  }
  if (Command(command, "") != 1) {
    DoClose(listener);
    return false;
  }
  int accepted = AcceptDataConnection(listener, data);
  if (accepted == -1) ReadDisplayLine();  // the server's word on the lost transfer
  return accepted == 1;
}

int VSocket::EndFlooded() {
  WriteLog("transfer failed.");
  Close();
  return 0;
}

int VSocket::RetrieveFile(char* command, char* localPath, char type) {
  SetTransferType(type);
  platform::SocketHandle data;
  int result;
  if (!OpenTransfer(command, true, &data, &result)) return result;
  if (!SecureData(data)) return 0;
  int moved = ReadMass(data, localPath, type == 'I');
  net::EndTls(data);
  platform::ShutdownSocket(data, 2);
  DoClose(data);
  if (ControlFlooded(*this)) return EndFlooded();
  result = ReadDisplayLine();
  // A file that could not be made or written is no success, whatever the
  // server says.
  return moved < 0 ? 0 : result;
}

int VSocket::SendFile(char* command, char* localPath, char type) {
  if (sock == platform::kInvalidSocket) return 0;
  // A file that cannot be read fails here, before the server makes an
  // empty file of that name and reports success.
  platform::FileHandle probe = platform::OpenForReading(localPath, platform::Share::Read);
  if (probe == platform::kInvalidFile) {
    char note[600];
    std::snprintf(note, sizeof note, "cannot open %s", localPath);
    WriteLog(note);
    return 0;
  }
  platform::CloseFile(probe);
  SetTransferType(type);
  platform::SocketHandle data;
  int result;
  if (!OpenTransfer(command, false, &data, &result)) return result;
  if (!SecureData(data)) return 0;
  int moved = SendMass(data, localPath, type == 'I');
  if (moved < 0) {
    // A reset, not an orderly close: the server must not take the part it
    // got for the whole file.
    net::EndTls(data);
    platform::ResetSocket(data);
  } else {
    if (net::TlsFor(data) != nullptr) EndUploadInOrder(data);
    DoClose(data);
  }
  if (ControlFlooded(*this)) return EndFlooded();
  result = ReadDisplayLine();
  return moved == 1 ? result : 0;
}

int VSocket::ReadMass(platform::SocketHandle data, char* path, int image) {
  platform::OpenOptions options;
  options.access = platform::Access::Write;
  options.disposition = platform::Disposition::CreateAlways;
  options.share = platform::Share::Read;
  platform::FileHandle file = platform::OpenFile(path, options);
  char note[600];
  if (file == platform::kInvalidFile) {
    std::snprintf(note, sizeof note, "cannot open %s", path);
    WriteLog(note);
  }
  bool lost = file == platform::kInvalidFile;
  platform::SelectSocketEvents(data, window, platform::kDataMessage,
                               platform::kEventRead | platform::kEventClose);
  const platform::LocalTime start = platform::Now();
  uint64_t total = 0;
  bool failed = false;
  std::unique_ptr<char[]> block(new char[kBlockSize]);  // too large for a host thread's stack
  ftp::ReportProgress(0);
  bool broken = false;
  while (abortState == 0) {
    long n = net::TransportReceive(data, block.get(), kBlockSize, false);
    if (n < 0) {
      if (platform::LastNetError() != platform::kErrWouldBlock) {
        // A reset, not the server's orderly end: the file is cut short,
        // whatever the final reply says.
        broken = true;
        break;
      }
      if (AwaitDataEvent(*this) == 1) {
        // The close notification carries the reset's error; the receive
        // after it may see only the end.
        broken = (lastParam & 0xFFFF) == platform::kEventClose && ((lastParam >> 16) & 0xFFFF) != 0;
        if (broken) break;
        continue;
      }
      failed = true;  // a time-out ends the transfer as if it were complete
      break;
    }
    if (n == 0) break;  // the server has sent it all
    if (file != platform::kInvalidFile && !lost &&
        !platform::WriteFile(file, block.get(), static_cast<unsigned long>(n))) {
      std::snprintf(note, sizeof note, "file write error %s", path);
      WriteLog(note);
      lost = true;
    }
    total += static_cast<uint64_t>(n);
    ftp::ReportProgress(static_cast<int64_t>(total));
  }
  if (file != platform::kInvalidFile) platform::CloseFile(file);
  if (broken) {
    WriteLog("transfer failed.");
    return -1;
  }
  if (failed && total == 0) return file == platform::kInvalidFile ? -1 : 0;
  if (file == platform::kInvalidFile || abortState != 0) {
    WriteLog("transfer failed.");
  } else {
    ftp::TransferStatistics("received", total, ftp::ElapsedMs(start, platform::Now()), note,
                            sizeof note);
    WriteLog(note);
  }
  return lost ? -1 : 1;
}

int VSocket::SendMass(platform::SocketHandle data, char* path, int image) {
  platform::FileHandle file = platform::OpenForReading(path, platform::Share::Read);
  if (file == platform::kInvalidFile) return 0;
  platform::SelectSocketEvents(data, window, platform::kDataMessage,
                               platform::kEventWrite | platform::kEventClose);
  const platform::LocalTime start = platform::Now();
  uint64_t total = 0;
  bool complete = true;
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  ftp::ReportProgress(0);
  // To a server on this machine the bytes go through memory, where pacing
  // only costs time: under BBR a timer every few segments, and a wake-up
  // of the waiting server for each burst, held loopback uploads to half
  // the rate.
  if (ServerIsLocal(*this, data)) platform::SendUnpaced(data);
  // Without TLS the system sends from the file itself, as much at a time as
  // the socket takes; where it cannot, the blocks below go on from where
  // it stopped.
  bool ended = false;
  for (bool fromFile = net::TlsFor(data) == nullptr; fromFile;) {
    long sent = platform::SendFromFile(data, file, kFileSendBytes);
    if (sent == platform::kCannotSendFromFile) break;
    if (sent == 0) {
      ended = true;
      break;
    }
    if (sent > 0) {
      total += static_cast<uint64_t>(sent);
      ftp::ReportProgress(static_cast<int64_t>(total));
      continue;
    }
    if (platform::LastNetError() == platform::kErrWouldBlock) {
      int waited = AwaitDataEvent(*this);
      if (waited == 1) continue;
      if (waited == 0) WriteLog("Timeout!");
    }
    complete = false;  // a hard error, a time-out or an abort
    break;
  }
  while (complete && !ended) {
    long n = platform::ReadFile(file, block.get(), kBlockSize);
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    total += static_cast<uint64_t>(n);
    for (long off = 0; off < n && complete;) {
      long sent = net::TransportSend(data, block.get() + off, n - off);
      if (sent > 0) {
        off += sent;
        continue;
      }
      if (sent < 0 && platform::LastNetError() == platform::kErrWouldBlock) {
        int waited = AwaitDataEvent(*this);
        if (waited == 1) continue;
        if (waited == 0) WriteLog("Timeout!");
      }
      complete = false;  // a hard error, a time-out or an abort
    }
    if (!complete) break;
    ftp::ReportProgress(static_cast<int64_t>(total));
  }
  platform::CloseFile(file);
  char note[160];
  ftp::TransferStatistics("sent", total, ftp::ElapsedMs(start, platform::Now()), note, sizeof note);
  WriteLog(note);
  return complete ? 1 : -1;
}
