// vexor send: one message over SMTP, or handed to the background sender.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "help_texts.h"
#include "platform/terminal.h"
#include "vexor.h"

using namespace cli;

namespace {

// The help text, from help/send.txt (the man page's table of options too).
const char* const kSendHelp = help_texts::kSend;

// The flag tells whether an option takes a value. A name added here also needs its own branch in
// ParseSend, or it ends there as an unknown option.
const std::vector<Option> kSendOptions = {
    {"server", true},   {"from", true},     {"to", true},        {"cc", true},
    {"bcc", true},      {"reply-to", true}, {"login", true},     {"password-file", true},
    {"auth", true},     {"subject", true},  {"body", true},      {"body-file", true},
    {"sjis-body", false}, {"attach", true}, {"header", true},    {"content-type", true},
    {"log", true},      {"save", true},     {"bcc-file", true},  {"transfer", true},
    {"drop-header", true}, {"utf8", false}, {"background", true}, {"tls", false},
    {"starttls", false}, {"account", true}, {"password-command", true}, {"cacert", true},
};

// Holds the command line as ParseSend leaves it, still in the terminal's encoding; SendCommand
// converts each text when it builds the library's arguments. A plain text option given twice keeps
// its last value, while the vectors collect every one in the order given.
struct SendOptions {
  std::string server, from, login, passwordFile, passwordCommand, account, cacert, auth, subject, body, background,
      tls;
  // Kept whole after the merge because SendCommand hands it to ObtainPassword as a possible source
  // of the password.
  Account fromAccount;
  // An empty --subject or --body is still a given one: these flags, not the texts, decide whether
  // the library gets a string or null.
  bool haveSubject = false, haveBody = false, sjisBody = false;
  Status status = kUsage;  // of a failed parse
  // items holds entries that already carry their leading '>', so SendCommand can place them in the
  // recipient text as they are.
  std::vector<std::string> to, cc, bcc, replyTo, attachments, items;
};

// Reads the whole command line first, then fills the gaps from the account, and only then checks
// what is required, so a server or login from the account counts as given. On false, o->status is
// the exit status: kUsage unless a step has set another one.
bool ParseSend(const Args& args, SendOptions* o) {
  OptionReader reader(args, 1, "send", kSendOptions);
  std::string name, value;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value)) return false;
    if (name.empty()) return reader.Fail("send takes no operand '" + value + "'");
    // The body is the one value that skips this check. For the other options it runs before the
    // value is stored, file names included.
    if (name != "body" && !Plain(value, name)) return false;
    if (name == "server") o->server = value;
    else if (name == "from") o->from = value;
    else if (name == "to") o->to.push_back(value);
    else if (name == "cc") o->cc.push_back(value);
    else if (name == "bcc") o->bcc.push_back(value);
    else if (name == "reply-to") o->replyTo.push_back(value);
    else if (name == "login") o->login = value;
    else if (name == "password-file") o->passwordFile = value;
    else if (name == "password-command") o->passwordCommand = value;
    else if (name == "account") o->account = value;
    else if (name == "cacert") o->cacert = value;
    else if (name == "auth") o->auth = value;
    else if (name == "subject") o->subject = value, o->haveSubject = true;
    else if (name == "body") o->body = value, o->haveBody = true;
    else if (name == "body-file") {
      // Fills the same field as --body, so whichever of the two comes last on the command line
      // wins.
      if (!ReadFileBytes(platform::TerminalToPath(value), &o->body)) {
        // Set before Fail so that an unreadable file exits with the local file status and not with
        // the default kUsage.
        o->status = kLocalFile;
        return reader.Fail("cannot read " + value);
      }
      o->haveBody = true;
    } else if (name == "sjis-body") o->sjisBody = true;
    else if (name == "attach") o->attachments.push_back(value);
    else if (name == "header") o->items.push_back(">" + value);
    else if (name == "content-type") o->items.push_back(">Content-Type: " + value);
    else if (name == "log") o->items.push_back(">#log " + value);
    else if (name == "save") o->items.push_back(">#save " + value);
    else if (name == "bcc-file") o->items.push_back(">#bcc " + value);
    else if (name == "transfer") o->items.push_back(">#xfr " + value);
    else if (name == "drop-header") o->items.push_back(">#d" + value);
    else if (name == "utf8") o->items.push_back(">#utf8");
    else if (name == "background") o->background = value;
    else if (name == "tls" || name == "starttls") {
      // Any second TLS option is refused, even the same one twice, since the field is no longer
      // empty.
      if (!o->tls.empty()) return reader.Fail("give one of --tls and --starttls");
      o->tls = name;
    }
    else return reader.UnknownOption(name);
  }
  // What the command line leaves out comes from the account.
  if (!o->account.empty()) {
    Status found = FindAccount(o->account, &o->fromAccount);
    // The status of the lookup replaces kUsage, so the caller can tell a failed account from a
    // mistyped option.
    if (found != kOk) return o->status = found, false;
    const Account& a = o->fromAccount;
    // Only empty fields are filled, so an option on the command line wins; one given with an empty
    // value counts as left out.
    if (o->server.empty()) o->server = a.server;
    if (o->login.empty()) o->login = a.user;
    // The login must be settled first. Without one the account's auth is left out, as it would
    // otherwise trip the "--auth needs --login" check below.
    if (o->auth.empty() && !o->login.empty()) o->auth = a.auth;
    if (o->tls.empty()) o->tls = a.tls;
    if (o->cacert.empty()) o->cacert = a.cacert;
    // Account values did not pass through the option loop, so they get the same check here, before
    // they become part of the library's texts.
    if (!Plain(o->server, "server") || !Plain(o->login, "login") || !Plain(o->auth, "auth")) return false;
  }
  if (o->server.empty()) return reader.Fail("send needs --server");
  if (o->from.empty()) return reader.Fail("send needs --from");
  // Only these three lists count; a --bcc-file goes into items and does not meet the condition by
  // itself.
  if (o->to.empty() && o->cc.empty() && o->bcc.empty()) return reader.Fail("send needs --to, --cc or --bcc");
  if (!o->auth.empty() && o->login.empty()) return reader.Fail("--auth needs --login");
  // Rewrites the server text in place, with 465 as the port for tls and 25 for starttls. This must
  // come after the account merge, as both the server and the TLS choice may come from there.
  if (!o->tls.empty() && !WithTlsField(o->server, o->tls, 465, 25, &o->server)) {
    return reader.Fail("--" + o->tls + ": the server text has a TLS field already");
  }
  return true;
}

// "path|name|type": the path as the file system names it, the rest as text.
std::string AttachmentItem(const std::string& item) {
  // For "a/b.txt|report.txt|text/plain" the bar is at 7: "a/b.txt" is converted as a path, and the
  // rest, from the bar on, as text. Without a bar the whole item is the path.
  size_t bar = item.find('|');
  std::string path = platform::TerminalToPath(item.substr(0, bar));
  if (bar != std::string::npos) return path + platform::TerminalToHost(item.substr(bar));
  // A name in the terminal's text shown as it reads there, not as its bytes.
  size_t slash = item.find_last_of("/\\");
  // "docs/plan.txt" has its slash at 4, so the base is "plan.txt"; with no slash the item itself
  // is the base.
  std::string base = item.substr(slash == std::string::npos ? 0 : slash + 1);
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and the
  // test would not find them. A pure ASCII name needs no added text, and the path goes alone.
  for (unsigned char c : base) {
    if (c >= 0x80) return path + "|" + platform::TerminalToHost(base);
  }
  return path;
}

// The scripting hosts' entry point: its arguments are BSTRs of ANSI bytes.
int SendInBackground(const std::string& log, const std::string& server, const std::string& to,
                     const std::string& from, const std::string& subject, const std::string& body,
                     const std::string& attachments) {
  // The order here is the argument order of SendMailEx below.
  const std::string* texts[] = {&log, &server, &to, &from, &subject, &body, &attachments};
  VexorBstr b[7];
  // The length is passed in bytes, so the text is stored as it is, without widening to UTF-16.
  for (int i = 0; i < 7; ++i) b[i] = SysAllocStringByteLen(texts[i]->data(), static_cast<unsigned>(texts[i]->size()));
  VexorBstr result = SendMailEx(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6]);
  // The reply is read back as bytes too, and copied before the BSTR is freed.
  std::string error(reinterpret_cast<const char*>(result), SysStringByteLen(result));
  SysFreeString(result);
  for (VexorBstr text : b) SysFreeString(text);
  // An empty reply means the message was handed over; how the delivery went is found in the log,
  // not in this exit status.
  if (!error.empty()) return LibraryFailure(error, PeerOf(server, 25));
  return 0;
}

}  // namespace

int SendCommand(const Args& args) {
  SendOptions o;
  if (OptionReader(args, 1).Help()) return std::fputs(kSendHelp, stdout), 0;
  if (!ParseSend(args, &o)) return o.status;
  UseCaFile(o.cacert);

  std::string to;
  auto add = [&to](const std::string& item) {
    if (!to.empty()) to += '\t';
    to += item;
  };
  // Options and header lines first: after each the kind is To again.
  for (const std::string& item : o.items) add(platform::TerminalToHost(item));
  for (const std::string& a : o.to) add(platform::TerminalToHost(a));
  const struct { const char* word; const std::vector<std::string>* list; } kinds[] = {
      {"cc", &o.cc}, {"bcc", &o.bcc}, {"reply-to", &o.replyTo}};
  for (const auto& kind : kinds) {
    if (kind.list->empty()) continue;
    add(kind.word);
    for (const std::string& a : *kind.list) add(platform::TerminalToHost(a));
  }

  std::string from = platform::TerminalToHost(o.from);
  if (!o.login.empty()) {
    std::string password;
    PasswordSource source{o.passwordFile, o.passwordCommand, o.account.empty() ? nullptr : &o.fromAccount};
    const bool token = o.auth == "xoauth2" || o.auth == "oauthbearer";
    Status got = token ? ObtainTokenLogin(source, "VEXOR_SMTP_PASSWORD", "--login", &password)
                       : ObtainPassword(source, "VEXOR_SMTP_PASSWORD", "--login", &password);
    if (got != kOk) return got;
    from += "\t" + platform::TerminalToHost(o.login) + ":" + password;
    if (!o.auth.empty()) from += "\t" + o.auth;
  }

  std::string attachments;
  for (const std::string& a : o.attachments) {
    if (!attachments.empty()) attachments += '\t';
    attachments += AttachmentItem(a);
  }
  std::string subject = platform::TerminalToHost(o.subject);
  std::string body = WithCrLf(o.sjisBody ? platform::ShiftJisToHost(o.body) : platform::TerminalToHost(o.body));

  if (!o.background.empty()) {
    return SendInBackground(platform::TerminalToPath(o.background), o.server, to, from,
                            o.haveSubject ? subject : "", o.haveBody ? body : "", attachments);
  }

  char error[VEXOR_SEND_ERROR_SIZE + 1] = {0};
  int sent = VSendMail(o.server.c_str(), to.c_str(), from.c_str(), o.haveSubject ? subject.c_str() : nullptr,
                       o.haveBody ? body.c_str() : nullptr,
                       attachments.empty() ? nullptr : attachments.c_str(), error);
  if (sent != 1) return LibraryFailure(error, PeerOf(o.server, o.tls == "tls" ? 465 : 25));
  return 0;
}

