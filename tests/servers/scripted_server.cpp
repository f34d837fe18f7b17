#include "servers/scripted_server.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "platform/net.h"
#include "platform/platform.h"

namespace testing_servers {
namespace {

// Waits are cut into slices this long, so Stop is noticed soon.
constexpr int kSliceMs = 50;

// Makes bytes readable in failure messages: a CR LF shows as \r\n and a byte of 1 as \x01. The
// loop variable is unsigned, so bytes from 0x80 up do not count as below 0x20 and are passed on
// unchanged.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

const char* KindName(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::Say: return "Say";
    case Step::Kind::SayInPieces: return "SayInPieces";
    case Step::Kind::Hear: return "Hear";
    case Step::Kind::HearLike: return "HearLike";
    case Step::Kind::HearLine: return "HearLine";
    case Step::Kind::HearUntil: return "HearUntil";
    case Step::Kind::HearBytes: return "HearBytes";
    case Step::Kind::Pause: return "Pause";
    case Step::Kind::Stall: return "Stall";
    case Step::Kind::ExpectClose: return "ExpectClose";
    case Step::Kind::Close: return "Close";
    case Step::Kind::Reset: return "Reset";
    case Step::Kind::SendData: return "SendData";
    case Step::Kind::ReceiveData: return "ReceiveData";
    case Step::Kind::HearRequest: return "HearRequest";
    case Step::Kind::Respond: return "Respond";
  }
  return "?";
}

}  // namespace

// GoogleTest allows only letters, digits and underscores in these names, so a new mode must not
// bring in spaces or hyphens.
std::string DeliveryName(const ::testing::TestParamInfo<Delivery>& info) {
  return info.param == Delivery::Whole ? "Whole" : "ByteAtATime";
}

// GoogleTest finds this by argument-dependent lookup and prints the mode by name when a test
// fails.
void PrintTo(Delivery delivery, std::ostream* out) {
  *out << (delivery == Delivery::Whole ? "Whole" : "ByteAtATime");
}

// Short form for scripts written as a dialogue: S becomes Say, C becomes Hear, and any other side
// becomes HearLike, whose text is a regular expression.
Step::Step(Side side, std::string bytes)
    : kind(side == S ? Kind::Say : side == C ? Kind::Hear : Kind::HearLike),
      text(std::move(bytes)),
      ms(0),
      count(0) {}

// General form behind the builder functions below. A builder fills in the fields its kind reads
// and leaves the others at their defaults.
Step::Step(Kind kind, std::string text, int ms, size_t count, std::vector<std::string> pieces)
    : kind(kind), text(std::move(text)), ms(ms), count(count), pieces(std::move(pieces)) {}

Step Say(std::string bytes) { return Step(Step::Kind::Say, std::move(bytes)); }
Step SayInPieces(std::vector<std::string> pieces, int delayMs) {
  return Step(Step::Kind::SayInPieces, std::string(), delayMs, 0, std::move(pieces));
}
Step Hear(std::string line) { return Step(Step::Kind::Hear, std::move(line)); }
Step HearLike(std::string regex) { return Step(Step::Kind::HearLike, std::move(regex)); }
Step HearLine() { return Step(Step::Kind::HearLine); }
Step HearUntil(std::string end) { return Step(Step::Kind::HearUntil, std::move(end)); }
Step HearBytes(size_t count) { return Step(Step::Kind::HearBytes, std::string(), 0, count); }
Step Pause(int ms) { return Step(Step::Kind::Pause, std::string(), ms); }
Step Stall(int ms) { return Step(Step::Kind::Stall, std::string(), ms); }
Step ExpectClose() { return Step(Step::Kind::ExpectClose); }
Step Close() { return Step(Step::Kind::Close); }
Step Reset() { return Step(Step::Kind::Reset); }
Step SendData(std::string bytes) { return Step(Step::Kind::SendData, std::move(bytes)); }
Step ReceiveData() { return Step(Step::Kind::ReceiveData); }
Step HearRequest() { return Step(Step::Kind::HearRequest); }
Step Respond(Step::Responder respond) {
  Step step(Step::Kind::Respond);
  step.respond = std::move(respond);
  return step;
}

// Joins the texts of the Hear steps, the only kind that states the client's exact bytes. The
// result can equal Received() only if the script hears nothing by the other Hear kinds.
std::string ClientText(const std::vector<Step>& script) {
  std::string text;
  for (const Step& step : script) {
    if (step.kind == Step::Kind::Hear) text += step.text;
  }
  return text;
}

struct ScriptedServer::Connection {
  uintptr_t sock;
  int index;
  std::string received;  // guarded by the server's lock
  std::string unread;    // bytes read but not yet taken by a step
  std::string data;      // what ReceiveData steps got; guarded by the lock
  std::string request;   // the last HTTP request heard
  std::string dataHost;  // from the last PORT or EPRT line heard
  // 0 means that no data address has been heard yet.
  int dataPort = 0;
  // Set on an orderly close and also on a receive error, such as a reset.
  bool peerClosed = false;
  std::thread thread;
};

ScriptedServer::ScriptedServer(std::vector<Step> script, Options options)
    : ScriptedServer(std::vector<std::vector<Step>>{std::move(script)}, options) {}

ScriptedServer::ScriptedServer(std::vector<std::vector<Step>> scripts, Options options)
    : scripts_(std::move(scripts)), options_(options), listener_(platform::kInvalidSocket) {
  started_ = platform::NetStartup() == 0;
  // The port is given out without a listener behind it, so there is no accept thread and Stop
  // finds nothing to join.
  if (options_.refuse) {
    port_ = UnusedPort();
    return;
  }
  int port = 0;
  listener_ = platform::ListenLoopback(&port, 300, options_.ipv6 ? platform::kFamilyIpv6 : platform::kFamilyIpv4);
  port_ = port;
  if (listener_ == platform::kInvalidSocket) {
    // No lock is needed here, because no other thread has been started yet.
    failures_.push_back("the server could not listen on loopback");
    return;
  }
  acceptor_ = std::thread(&ScriptedServer::AcceptLoop, this);
}

ScriptedServer::~ScriptedServer() {
  Stop();
  // Cleanup is paired with a startup that succeeded, and it comes after Stop, when the threads
  // that use sockets have ended.
  if (started_) platform::NetCleanup();
}

void ScriptedServer::Stop() {
  // Only the first call does the work, so a test may call Stop itself before the destructor does.
  if (stopping_.exchange(true)) return;
  // The accept thread has to end first: after that its listener is no longer in use and
  // connections_ can no longer grow.
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ != platform::kInvalidSocket) {
    platform::CloseSocket(listener_);
    listener_ = platform::kInvalidSocket;
  }
  // The pointers are copied under the lock, but the joins happen without it. Play takes the lock
  // to record its end, so a join that held it would wait for ever.
  std::vector<Connection*> all;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& c : connections_) all.push_back(c.get());
  }
  for (Connection* c : all) {
    if (c->thread.joinable()) c->thread.join();
  }
}

int ScriptedServer::UnusedPort() {
  int port = 0;
  uintptr_t s = platform::ListenLoopback(&port, 1);
  if (s != platform::kInvalidSocket) platform::CloseSocket(s);
  return port;
}

bool ScriptedServer::Ipv6Loopback() {
  // A static local is initialised once, so the probe runs on the first call and later calls return
  // its result.
  static const bool available = [] {
    const bool started = platform::NetStartup() == 0;
    int port = 0;
    uintptr_t s = platform::ListenLoopback(&port, 1, platform::kFamilyIpv6);
    if (s != platform::kInvalidSocket) platform::CloseSocket(s);
    if (started) platform::NetCleanup();
    return s != platform::kInvalidSocket;
  }();
  return available;
}

void ScriptedServer::AcceptLoop() {
  while (!stopping_) {
    uintptr_t s = platform::AcceptSocket(listener_, kSliceMs);
    // No connection within the slice also ends up here, and the loop then looks at stopping_
    // again.
    if (s == platform::kInvalidSocket) continue;
    // Held until the thread is stored. Play needs the lock to finish, so it cannot be counted as
    // finished before its Connection is complete.
    std::lock_guard<std::mutex> hold(lock_);
    auto c = std::make_unique<Connection>();
    c->sock = s;
    c->index = static_cast<int>(connections_.size());
    // Connections beyond the last script repeat it: with two scripts, connection 5 gets index 1.
    // There has to be at least one script, since size() - 1 would wrap for an empty list.
    const std::vector<Step>* script =
        &scripts_[std::min(static_cast<size_t>(c->index), scripts_.size() - 1)];
    // The vector holds owning pointers, so this address stays valid when later connections make
    // the vector grow.
    Connection* raw = c.get();
    connections_.push_back(std::move(c));
    raw->thread = std::thread(&ScriptedServer::Play, this, raw, script);
    changed_.notify_all();
  }
}

// Waits until count connections have ended their Play, whether the script succeeded or not; false
// means the time ran out first.
bool ScriptedServer::WaitFinished(int count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return finished_ >= count; });
}

std::string ScriptedServer::Received(int connection) const {
  std::lock_guard<std::mutex> hold(lock_);
  // An index that has not connected yet gives an empty text, just like a client that sent nothing;
  // Connections() tells the two apart.
  if (connection < 0 || static_cast<size_t>(connection) >= connections_.size()) return "";
  return connections_[static_cast<size_t>(connection)]->received;
}

std::string ScriptedServer::ReceivedData(int connection) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (connection < 0 || static_cast<size_t>(connection) >= connections_.size()) return "";
  return connections_[static_cast<size_t>(connection)]->data;
}

int ScriptedServer::Connections() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(connections_.size());
}

std::vector<std::string> ScriptedServer::Failures() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failures_;
}

void ScriptedServer::Play(Connection* c, const std::vector<Step>* script) {
  auto fail = [&](size_t step, const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    char head[64];
    std::snprintf(head, sizeof head, "connection %d, step %zu", c->index, step + 1);
    failures_.push_back(std::string(head) + ": " + what);
  };
  // Reads more into unread; false when the client closed, the server
  // stops or nothing came for the hear time-out.
  auto readMore = [&](int limitMs) -> bool {
    int waited = 0;
    while (!stopping_) {
      int rc = platform::WaitReadable(c->sock, kSliceMs);
      if (rc < 0) return false;
      if (rc == 0) {
        waited += kSliceMs;
        if (limitMs >= 0 && waited >= limitMs) return false;
        continue;
      }
      char buffer[16384];
      long n = platform::ReceiveBytes(c->sock, buffer, sizeof buffer, false);
      if (n < 0 && platform::LastNetError() == platform::kErrWouldBlock) continue;
      if (n <= 0) {
        c->peerClosed = true;
        return false;
      }
      c->unread.append(buffer, static_cast<size_t>(n));
      std::lock_guard<std::mutex> hold(lock_);
      c->received.append(buffer, static_cast<size_t>(n));
      return true;
    }
    return false;
  };
  auto why = [&]() -> std::string {
    if (stopping_) return "the server stopped";
    if (c->peerClosed) return "the client closed";
    return "nothing came in time";
  };
  // "PORT h1,h2,h3,h4,p1,p2" or "EPRT |2|::1|port|" tells where a data
  // connection goes.
  auto notePort = [&](const std::string& line) {
    if (line.compare(0, 5, "EPRT ") == 0 && line.size() > 6) {
      const char d = line[5];
      size_t family = 6, host = line.find(d, family) + 1, port = line.find(d, host) + 1;
      size_t end = port == 0 ? std::string::npos : line.find(d, port);
      if (host == 0 || port == 0 || end == std::string::npos) return;
      c->dataHost = line.substr(host, port - 1 - host);
      c->dataPort = std::atoi(line.c_str() + port);
      return;
    }
    if (line.size() < 5 || (line.compare(0, 5, "PORT ") != 0 && line.compare(0, 5, "port ") != 0)) {
      return;
    }
    int n[6];
    if (std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4],
                    &n[5]) != 6) {
      return;
    }
    char host[32];
    std::snprintf(host, sizeof host, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
    c->dataHost = host;
    c->dataPort = n[4] * 256 + n[5];
  };
  // Takes bytes through the first LF; empty when none came.
  auto takeLine = [&](std::string* line) -> bool {
    for (;;) {
      size_t lf = c->unread.find('\n');
      if (lf != std::string::npos) {
        *line = c->unread.substr(0, lf + 1);
        c->unread.erase(0, lf + 1);
        notePort(*line);
        return true;
      }
      if (!readMore(options_.hearTimeoutMs)) return false;
    }
  };
  // Sends all the bytes on a non-blocking socket, waiting in slices
  // while it is full, so Stop ends a send the client never takes.
  auto sendAll = [&](uintptr_t sock, const char* bytes, size_t length) -> bool {
    size_t sent = 0;
    while (sent < length) {
      long n = platform::SendBytes(sock, bytes + sent, static_cast<long>(length - sent));
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && platform::LastNetError() != platform::kErrWouldBlock) return false;
      while (!stopping_ && platform::WaitWritable(sock, kSliceMs) == 0) {
      }
      if (stopping_) return false;
    }
    return true;
  };
  auto sendOn = [&](uintptr_t sock, const std::string& bytes) -> bool {
    platform::SetNonBlocking(sock, true);
    if (options_.delivery == Delivery::ByteAtATime) {
      platform::SetNoDelay(sock, true);
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (!sendAll(sock, &bytes[i], 1)) return false;
        if (options_.byteDelayMs > 0 && i + 1 < bytes.size()) platform::SleepMs(options_.byteDelayMs);
      }
      return true;
    }
    return sendAll(sock, bytes.data(), bytes.size());
  };
  auto send = [&](const std::string& bytes) { return sendOn(c->sock, bytes); };
  // The socket is given up under the lock, so Stop never touches a closed one.
  auto release = [&](bool reset) {
    std::lock_guard<std::mutex> hold(lock_);
    if (c->sock == platform::kInvalidSocket) return;
    if (reset) {
      platform::ResetSocket(c->sock);
    } else {
      platform::CloseSocket(c->sock);
    }
    c->sock = platform::kInvalidSocket;
  };
  auto sleepSliced = [&](int ms) {
    for (int waited = 0; (ms < 0 || waited < ms) && !stopping_; waited += kSliceMs) {
      platform::SleepMs(static_cast<unsigned>(ms < 0 ? kSliceMs : std::min(kSliceMs, ms - waited)));
    }
  };

  bool closed = false;
  bool ok = true;
  for (size_t i = 0; i < script->size() && ok && !closed; ++i) {
    const Step& step = (*script)[i];
    std::string line;
    switch (step.kind) {
      case Step::Kind::Say:
        if (!send(step.text)) fail(i, "could not send \"" + Printable(step.text) + "\""), ok = false;
        break;
      case Step::Kind::SayInPieces:
        for (size_t p = 0; p < step.pieces.size() && ok; ++p) {
          if (p > 0) sleepSliced(step.ms);
          if (!send(step.pieces[p])) fail(i, "could not send a piece"), ok = false;
        }
        break;
      case Step::Kind::Hear:
        if (!takeLine(&line)) {
          fail(i, "expected \"" + Printable(step.text) + "\", " + why());
          ok = false;
        } else if (line != step.text) {
          fail(i, "expected \"" + Printable(step.text) + "\", got \"" + Printable(line) + "\"");
          ok = false;
        }
        break;
      case Step::Kind::HearLike:
      case Step::Kind::HearLine:
        if (!takeLine(&line)) {
          fail(i, std::string(KindName(step.kind)) + " \"" + Printable(step.text) + "\": " + why());
          ok = false;
        } else if (step.kind == Step::Kind::HearLike) {
          std::string text = line.substr(0, line.size() - 1);
          if (!text.empty() && text.back() == '\r') text.pop_back();
          if (!std::regex_match(text, std::regex(step.text))) {
            fail(i, "a line like \"" + Printable(step.text) + "\", got \"" + Printable(line) + "\"");
            ok = false;
          }
        }
        break;
      case Step::Kind::HearUntil: {
        size_t end;
        while ((end = c->unread.find(step.text)) == std::string::npos) {
          if (!readMore(options_.hearTimeoutMs)) break;
        }
        if (end == std::string::npos) {
          fail(i, "bytes ending in \"" + Printable(step.text) + "\": " + why());
          ok = false;
        } else {
          c->unread.erase(0, end + step.text.size());
        }
        break;
      }
      case Step::Kind::HearBytes:
        while (c->unread.size() < step.count) {
          if (!readMore(options_.hearTimeoutMs)) break;
        }
        if (c->unread.size() < step.count) {
          char what[96];
          std::snprintf(what, sizeof what, "%zu bytes, got %zu: ", step.count, c->unread.size());
          fail(i, what + why());
          ok = false;
        } else {
          c->unread.erase(0, step.count);
        }
        break;
      case Step::Kind::HearRequest: {
        size_t end;
        while ((end = c->unread.find("\r\n\r\n")) == std::string::npos && readMore(options_.hearTimeoutMs)) {
        }
        if (end == std::string::npos) {
          fail(i, "an HTTP request: " + why());
          ok = false;
          break;
        }
        std::string head = c->unread.substr(0, end + 4), lower = head;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t field = lower.find("\r\ncontent-length:");
        const size_t length = field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 17, nullptr, 10);
        while (c->unread.size() < head.size() + length && readMore(options_.hearTimeoutMs)) {
        }
        if (c->unread.size() < head.size() + length) {
          fail(i, "an HTTP request's body: " + why());
          ok = false;
          break;
        }
        c->request = c->unread.substr(0, head.size() + length);
        c->unread.erase(0, c->request.size());
        break;
      }
      case Step::Kind::Respond:
        if (!send(step.respond(c->request))) fail(i, "could not send the response"), ok = false;
        break;
      case Step::Kind::Pause:
        sleepSliced(step.ms);
        break;
      case Step::Kind::Stall:
        sleepSliced(step.ms);
        break;
      case Step::Kind::ExpectClose:
        while (readMore(options_.hearTimeoutMs)) {
        }
        if (!c->peerClosed && !stopping_) fail(i, "the client did not close"), ok = false;
        if (!c->unread.empty()) {
          fail(i, "unexpected \"" + Printable(c->unread) + "\" before the close");
          ok = false;
        }
        break;
      case Step::Kind::Close:
        platform::ShutdownSocket(c->sock, 1);
        closed = true;
        break;
      case Step::Kind::Reset:
        release(true);
        closed = true;
        break;
      case Step::Kind::SendData:
      case Step::Kind::ReceiveData: {
        if (c->dataPort == 0) {
          fail(i, std::string(KindName(step.kind)) + ": no PORT or EPRT line was heard");
          ok = false;
          break;
        }
        uintptr_t data = platform::ConnectBlocking(c->dataHost.c_str(), c->dataPort);
        if (data == platform::kInvalidSocket) {
          fail(i, std::string(KindName(step.kind)) + ": cannot connect to " + c->dataHost);
          ok = false;
          break;
        }
        if (step.kind == Step::Kind::SendData) {
          if (!sendOn(data, step.text)) fail(i, "could not send the data"), ok = false;
        } else {
          char buffer[16384];
          while (platform::WaitReadable(data, options_.hearTimeoutMs) == 1) {
            long n = platform::ReceiveBytes(data, buffer, sizeof buffer, false);
            if (n <= 0) break;
            std::lock_guard<std::mutex> hold(lock_);
            c->data.append(buffer, static_cast<size_t>(n));
          }
        }
        platform::ShutdownSocket(data, 1);
        platform::CloseSocket(data);
        break;
      }
    }
  }
  // After the script, keep recording until the client closes, so Received()
  // holds everything it sent (a QUIT, say).
  if (ok && !closed) {
    while (readMore(-1)) {
    }
  } else if (closed && c->sock != platform::kInvalidSocket) {
    // Collect what the client still sends until it closes its side too.
    while (readMore(2000)) {
    }
  }
  release(false);
  std::lock_guard<std::mutex> hold(lock_);
  ++finished_;
  changed_.notify_all();
}

}  // namespace testing_servers
