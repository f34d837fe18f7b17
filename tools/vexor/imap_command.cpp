// vexor imap: one receive command against an IMAP mailbox, as vexor pop3
// runs them, and watch: waiting in IDLE and saving each new message as it
// arrives.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "help_texts.h"
#include "platform/terminal.h"
#include "receive_cli.h"
#include "vexor.h"

using namespace cli;

namespace {

// The help text, from help/imap.txt (the man page's table of options too).
const char* const kImapHelp = help_texts::kImap;

constexpr int kRange = 255;
constexpr int kLongestPause = 300;
// The longest wait in IDLE before it is renewed.
constexpr long kLongestRenew = 1680;

ReceiveResult CallImap(const ReceiveOptions& o, const std::string& user, const std::string& command,
                       const char* folder) {
  std::string name = user, password = o.hostPassword, text = command;
  VexorStringArray array;
  std::memset(&array, 0, sizeof array);
  char error[VEXOR_POP3_ERROR_SIZE + 1] = {0};
  ReceiveResult r;
  r.count = VIMAP(o.server.c_str(), &name[0], &password[0], o.haveMailbox ? o.hostMailbox.c_str() : nullptr,
                  &text[0], folder, reinterpret_cast<int*>(&array), error);
  for (int i = 0; i < r.count; ++i) r.items.push_back(array.items[i] != nullptr ? array.items[i] : "");
  if (r.count > 0) VFreeArray(reinterpret_cast<int*>(&array));
  r.error = error;
  return r;
}

ReceiveResult EachImap(const ReceiveOptions& o, const std::string& user, const std::string& command,
                       const char* folder) {
  std::string name = user, password = o.hostPassword, text = command;
  char error[VEXOR_POP3_ERROR_SIZE + 1] = {0};
  ReceiveResult r;
  VIMAPEach(o.server.c_str(), &name[0], &password[0], o.haveMailbox ? o.hostMailbox.c_str() : nullptr, &text[0],
            folder, CollectItem, &r, error);
  r.error = error;
  return r;
}

bool TakeImapOption(const std::string& name, const std::string& value, ReceiveOptions* o, OptionReader* reader) {
  if (name == "mailbox") {
    o->mailbox = value;
    o->haveMailbox = true;
    return true;
  }
  if (name == "stop-after" || name == "renew") {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || n < 1 || (name == "renew" && n > kLongestRenew)) return reader->Fail("--" + name + ": bad number");
    (name == "renew" ? o->renew : o->stopAfter) = n;
    return true;
  }
  return reader->UnknownOption(name);
}

// Every message's unique id in order, 255 a connection; false with the
// error text when a listing failed.
bool AllIds(const ReceiveOptions& o, std::vector<std::string>* ids, std::string* error) {
  ids->clear();
  for (int first = 1;; first += kRange) {
    ReceiveResult r = CallImap(o, o.hostUser, "UIDL " + std::to_string(first) + "-" + std::to_string(first + kRange - 1),
                               nullptr);
    if (r.count == 0) {
      // An empty mailbox, or one that ended at the last range.
      if (r.error == "No Message" || (first > 1 && r.error == "Over Message number")) return true;
      *error = r.error.empty() ? "no answer" : r.error;
      return false;
    }
    for (const std::string& item : r.items) {
      const size_t blank = item.find(' ');
      ids->push_back(blank == std::string::npos ? std::string() : item.substr(blank + 1));
    }
    if (r.count < kRange) return true;
  }
}

// watch: the mailbox's ids are noted, then each wait in IDLE that ends with
// news is followed by saving the messages whose ids are new. IDLE is told
// the count the server itself gave last, so a server whose count differs
// from its listing (or a mailbox past the listing's cap) still gets a real
// wait; news that brought no new message is followed by the growing pause,
// never by an instant login again.
int Watch(const ReceiveOptions& o) {
  std::set<std::string> seen;
  bool started = false;
  bool news = false;  // the last IDLE ended with other than the count it knew
  long known = -1;    // the count the server gave at the end of the last IDLE
  long saved = 0;
  int pause = 1;
  for (;;) {
    std::vector<std::string> ids;
    std::string error;
    bool ok = AllIds(o, &ids, &error);
    long savedNow = 0;
    for (size_t i = 0; ok && i < ids.size(); ++i) {
      // What the mailbox held when the watch began is left as it is.
      if (!started || ids[i].empty() || seen.count(ids[i]) != 0) {
        seen.insert(ids[i]);
        continue;
      }
      // By its id: another client may have removed an earlier message since
      // the listing, and the number would then name another one.
      ReceiveResult r = CallImap(o, o.hostUser, "SAVU " + ids[i], FolderOf(o));
      if (r.count == 0 && (r.error == "Over Message number" || r.error == "No Message")) {
        // Gone before it could be saved.
        seen.insert(ids[i]);
        continue;
      }
      if (r.count == 0) {
        error = r.error;
        ok = false;
        break;
      }
      if (!PrintSaved(o, r.items)) return kLocalFile;
      std::fflush(stdout);
      seen.insert(ids[i]);
      ++savedNow;
      if (o.stopAfter > 0 && ++saved >= o.stopAfter) return kOk;
    }
    if (ok) {
      if (savedNow > 0) {
        pause = 1;
      } else if (news) {
        platform::SleepSeconds(pause);
        pause = pause * 2 > kLongestPause ? kLongestPause : pause * 2;
      }
      started = true;
      const long expected = known >= 0 ? known : static_cast<long>(ids.size());
      std::string idle = "IDLE " + std::to_string(expected);
      if (o.renew > 0) idle += " " + std::to_string(o.renew);
      ReceiveResult r = CallImap(o, o.hostUser, idle, nullptr);
      if (r.count == 1) {
        known = std::strtol(r.items[0].c_str(), nullptr, 10);
        news = known != expected;
        // A quiet wait is the server behaving: the pause starts again.
        if (!news) pause = 1;
        continue;
      }
      error = r.error;
      // A server without IDLE is asked again after a pause.
      if (error.find("no IDLE") != std::string::npos) {
        platform::SleepSeconds(o.renew > 0 && o.renew < 60 ? static_cast<int>(o.renew) : 60);
        continue;
      }
    }
    news = false;
    Error(error + "; connecting again in " + std::to_string(pause) + " s");
    platform::SleepSeconds(pause);
    pause = pause * 2 > kLongestPause ? kLongestPause : pause * 2;
  }
}

int ImapSpecial(const ReceiveOptions& o) {
  std::string word = o.command.substr(0, o.command.find(' '));
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (word == "WATCH") return o.command.size() == 5 ? Watch(o) : Fail(kUsage, "imap: watch takes no operand");
  return -1;
}

}  // namespace

int ImapCommand(const Args& args) {
  static const ReceiveProtocol kImap = {
      "imap", kImapHelp, "VEXOR_IMAP_PASSWORD", 143, 993, "pxo", "--auth",
      {{"mailbox", true}, {"stop-after", true}, {"renew", true}},
      {"STAT", "LIST", "SIZE", "UIDL", "SAVE", "SAVD", "SAVEALL", "SAVEALLD", "DELE", "DELU", "SAVU", "FOLDERS", "WATCH"},
      CallImap, EachImap, TakeImapOption, ImapSpecial};
  return RunReceiveCommand(args, kImap);
}
