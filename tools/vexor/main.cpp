// vexor: the command line of the library. It is a host program like any
// other: it reaches the library through vexor.h only, takes and prints the
// terminal's text and hands the library Shift_JIS.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "vexor.h"

namespace {

using Args = std::vector<std::string>;

void Error(const std::string& hostText) { platform::WriteTerminal(stderr, "vexor: " + hostText + "\n"); }

// Options come as "--name value" or "--name=value"; the rest are operands.
class OptionReader {
 public:
  explicit OptionReader(const Args& args, size_t first) : args_(args), next_(first) {}

  bool Done() const { return next_ >= args_.size(); }
  bool Help() const {
    for (size_t i = 0; i < args_.size(); ++i) {
      if (args_[i] == "--help" || args_[i] == "-h") return true;
    }
    return false;
  }
  // Takes the next argument: an option name into name (with its value, when
  // it takes one) or an operand (name empty).
  bool Next(std::string* name, std::string* value, bool (*takesValue)(const std::string&)) {
    const std::string& arg = args_[next_++];
    value->clear();
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      name->clear();
      *value = arg;
      return true;
    }
    size_t eq = arg.find('=');
    *name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (!takesValue(*name)) return eq == std::string::npos || (Fail("--" + *name + " takes no value"), false);
    if (eq != std::string::npos) {
      *value = arg.substr(eq + 1);
      return true;
    }
    if (next_ >= args_.size()) return Fail("--" + *name + " needs a value"), false;
    *value = args_[next_++];
    return true;
  }
  bool Fail(const std::string& message) {
    Error(message);
    return false;
  }

 private:
  const Args& args_;
  size_t next_;
};

bool ReadFileBytes(const std::string& path, std::string* out) {
  FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  bool ok = !std::ferror(f);
  if (f != stdin) std::fclose(f);
  return ok;
}

// Host programs hand the library text with CR LF line ends.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// ---- vexor send ----------------------------------------------------------

const char kSendHelp[] =
    "usage: vexor send --server HOST[:PORT] --from ADDRESS --to ADDRESS [options]\n"
    "Sends one message over SMTP. Texts are taken in the terminal's encoding and\n"
    "sent as ISO-2022-JP.\n"
    "  --server TEXT        [HELO/]host[:port[:timeout]]; port 25, timeout 120 s\n"
    "  --to, --cc, --bcc, --reply-to ADDRESS\n"
    "                       recipients, each option may repeat; \"Name <a@b>\" works;\n"
    "                       a --to of @Text is shown in the To line only\n"
    "  --from ADDRESS       the sender\n"
    "  --login USER         log in as USER; the password is the first line of\n"
    "                       --password-file FILE, or VEXOR_SMTP_PASSWORD\n"
    "  --password-file FILE\n"
    "  --auth login|cram-md5  the login type (default: login)\n"
    "  --subject TEXT\n"
    "  --body TEXT | --body-file FILE   the body; FILE - reads standard input\n"
    "  --sjis-body          the body is Shift_JIS already: send its bytes unchanged\n"
    "  --attach PATH[|NAME[|TYPE]]  an attachment; may repeat\n"
    "  --header 'Name: value'        an extra header line; may repeat\n"
    "  --content-type TYPE  the content type of the text part\n"
    "  --log FILE           append begin/end lines to an activity log\n"
    "  --save FOLDER        keep a copy of the sent message in FOLDER\n"
    "  --bcc-file FILE      also send to every address line of FILE\n"
    "  --transfer FILE      send the finished message in FILE\n"
    "  --drop-header NAME   with --transfer, leave out header lines NAME...\n"
    "  --background LOG     hand the message to the background sender instead,\n"
    "                       which appends its outcome to the activity log LOG\n"
    "Exit status 0 when the server took the message; otherwise the library's\n"
    "error text goes to standard error and the status is 1.\n";

bool SendTakesValue(const std::string& name) { return name != "sjis-body"; }

struct SendOptions {
  std::string server, from, login, passwordFile, auth, subject, body, background;
  bool haveSubject = false, haveBody = false, sjisBody = false;
  std::vector<std::string> to, cc, bcc, replyTo, attachments, items;
};

// A TAB, CR or LF would start a new item of the library's TO and FROM field
// language or a new SMTP line: no single value may carry one.
bool Plain(const std::string& value, const std::string& option) {
  if (value.find_first_of("\t\r\n") == std::string::npos) return true;
  Error("--" + option + ": no TAB or line end allowed");
  return false;
}

bool ParseSend(const Args& args, SendOptions* o) {
  OptionReader reader(args, 1);
  std::string name, value;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value, SendTakesValue)) return false;
    if (name.empty()) return reader.Fail("send takes no operand '" + value + "'");
    if (name != "body" && !Plain(value, name)) return false;
    if (name == "server") o->server = value;
    else if (name == "from") o->from = value;
    else if (name == "to") o->to.push_back(value);
    else if (name == "cc") o->cc.push_back(value);
    else if (name == "bcc") o->bcc.push_back(value);
    else if (name == "reply-to") o->replyTo.push_back(value);
    else if (name == "login") o->login = value;
    else if (name == "password-file") o->passwordFile = value;
    else if (name == "auth") o->auth = value;
    else if (name == "subject") o->subject = value, o->haveSubject = true;
    else if (name == "body") o->body = value, o->haveBody = true;
    else if (name == "body-file") {
      if (!ReadFileBytes(platform::TerminalToPath(value), &o->body)) return reader.Fail("cannot read " + value);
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
    else if (name == "background") o->background = value;
    else return reader.Fail("send: unknown option --" + name);
  }
  if (o->server.empty()) return reader.Fail("send needs --server");
  if (o->from.empty()) return reader.Fail("send needs --from");
  if (o->to.empty() && o->cc.empty() && o->bcc.empty()) return reader.Fail("send needs --to, --cc or --bcc");
  if (!o->auth.empty() && o->login.empty()) return reader.Fail("--auth needs --login");
  return true;
}

// The password never travels on the command line, where other users of
// the machine could read it.
bool ReadPassword(const SendOptions& o, std::string* password) {
  if (!o.passwordFile.empty()) {
    if (!ReadFileBytes(platform::TerminalToPath(o.passwordFile), password)) {
      Error("cannot read " + o.passwordFile);
      return false;
    }
    size_t end = password->find_first_of("\r\n");
    if (end != std::string::npos) password->resize(end);
    return true;
  }
  const char* env = std::getenv("VEXOR_SMTP_PASSWORD");
  if (env == nullptr) {
    Error("--login needs a password: --password-file FILE or VEXOR_SMTP_PASSWORD");
    return false;
  }
  *password = env;
  return Plain(*password, "password");
}

// "path|name|type": the path as the file system names it, the rest as text.
std::string AttachmentItem(const std::string& item) {
  size_t bar = item.find('|');
  std::string path = platform::TerminalToPath(item.substr(0, bar));
  if (bar != std::string::npos) return path + platform::TerminalToHost(item.substr(bar));
  // A name in the terminal's text shown as it reads there, not as its bytes.
  size_t slash = item.find_last_of("/\\");
  std::string base = item.substr(slash == std::string::npos ? 0 : slash + 1);
  for (unsigned char c : base) {
    if (c >= 0x80) return path + "|" + platform::TerminalToHost(base);
  }
  return path;
}

// The scripting hosts' entry point: its arguments are BSTRs of ANSI bytes.
int SendInBackground(const std::string& log, const std::string& server, const std::string& to,
                     const std::string& from, const std::string& subject, const std::string& body,
                     const std::string& attachments) {
  const std::string* texts[] = {&log, &server, &to, &from, &subject, &body, &attachments};
  VexorBstr b[7];
  for (int i = 0; i < 7; ++i) b[i] = SysAllocStringByteLen(texts[i]->data(), static_cast<unsigned>(texts[i]->size()));
  VexorBstr result = SendMailEx(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6]);
  std::string error(reinterpret_cast<const char*>(result), SysStringByteLen(result));
  SysFreeString(result);
  for (VexorBstr text : b) SysFreeString(text);
  if (!error.empty()) {
    Error(error);
    return 1;
  }
  return 0;
}

int Send(const Args& args) {
  SendOptions o;
  if (OptionReader(args, 1).Help()) return std::fputs(kSendHelp, stdout), 0;
  if (!ParseSend(args, &o)) return 2;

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
    if (!ReadPassword(o, &password)) return 2;
    from += "\t" + platform::TerminalToHost(o.login) + ":" + password;
    if (!o.auth.empty()) from += "\t" + o.auth;
  }

  std::string attachments;
  for (const std::string& a : o.attachments) {
    if (!attachments.empty()) attachments += '\t';
    attachments += AttachmentItem(a);
  }
  std::string subject = platform::TerminalToHost(o.subject);
  std::string body = WithCrLf(o.sjisBody ? o.body : platform::TerminalToHost(o.body));

  if (!o.background.empty()) {
    return SendInBackground(platform::TerminalToPath(o.background), o.server, to, from,
                            o.haveSubject ? subject : "", o.haveBody ? body : "", attachments);
  }

  char error[VEXOR_SEND_ERROR_SIZE + 1] = {0};
  int sent = VSendMail(o.server.c_str(), to.c_str(), from.c_str(), o.haveSubject ? subject.c_str() : nullptr,
                       o.haveBody ? body.c_str() : nullptr,
                       attachments.empty() ? nullptr : attachments.c_str(), error);
  if (sent != 1) {
    Error(error);
    return 1;
  }
  return 0;
}

// ---- vexor base64 ----------------------------------------------------------

const char kBase64Help[] =
    "usage: vexor base64 MODE [TEXT | --file FILE] [--output FILE]\n"
    "Without TEXT or --file the input is standard input.\n"
    "  encode        Base64 of the bytes (of TEXT as Shift_JIS)\n"
    "  decode        the bytes of Base64 input; text goes to the terminal,\n"
    "                bytes as they are with --output\n"
    "  word          one ISO-2022-JP encoded word (=?ISO-2022-JP?B?...?=) of the text\n"
    "  decode-words  the text of a header with encoded words\n"
    "Modes may also be given as 0 to 3.\n";

bool Base64TakesValue(const std::string& name) { return name == "file" || name == "output"; }

int Base64(const Args& args) {
  OptionReader reader(args, 1);
  if (reader.Help()) return std::fputs(kBase64Help, stdout), 0;
  std::string name, value, mode, text, file, output;
  bool haveText = false;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value, Base64TakesValue)) return 2;
    if (name == "file") file = value;
    else if (name == "output") output = value;
    else if (!name.empty()) return reader.Fail("base64: unknown option --" + name), 2;
    else if (mode.empty()) mode = value;
    else if (!haveText) text = value, haveText = true;
    else return reader.Fail("base64 takes one TEXT"), 2;
  }
  static const char* const kModes[] = {"encode", "decode", "word", "decode-words"};
  int m = -1;
  for (int i = 0; i < 4; ++i) {
    if (mode == kModes[i] || mode == std::to_string(i)) m = i;
  }
  if (m < 0) return reader.Fail(mode.empty() ? "base64 needs a MODE" : "base64: unknown mode " + mode), 2;

  std::string in;
  if (haveText) {
    in = m == 1 ? text : platform::TerminalToHost(text);
  } else {
    if (!ReadFileBytes(file.empty() ? "-" : platform::TerminalToPath(file), &in)) {
      return reader.Fail("cannot read " + (file.empty() ? std::string("standard input") : file)), 2;
    }
    // Text read from a terminal or file ends in a line end that is no part of it.
    if (m != 0) {
      while (!in.empty() && (in.back() == '\n' || in.back() == '\r')) in.pop_back();
    }
    if (m >= 2 && file.empty()) in = platform::TerminalToHost(in);
  }
  if (m >= 2 && in.find('\0') != std::string::npos) return reader.Fail("the text holds a NUL byte"), 2;

  size_t size = in.size() * 5 + 64;
  std::vector<char> out(size);
  int n = VBase64(m, in.c_str(), static_cast<int>(in.size()), out.data(), static_cast<int>(size));
  if (n < 0) return Error("the Base64 input does not fit"), 1;
  std::string result(out.data(), static_cast<size_t>(n));
  if (!output.empty()) {
    FILE* f = std::fopen(platform::TerminalToPath(output).c_str(), "wb");
    if (f == nullptr || std::fwrite(result.data(), 1, result.size(), f) != result.size()) {
      if (f) std::fclose(f);
      return Error("cannot write " + output), 1;
    }
    std::fclose(f);
    return 0;
  }
  platform::WriteTerminal(stdout, result + "\n");
  return 0;
}

// ---- vexor version ---------------------------------------------------------

int Version(const Args& args) {
  if (OptionReader(args, 1).Help()) {
    std::printf("usage: vexor version\nPrints the version text of the loaded library.\n");
    return 0;
  }
  std::printf("%s\n", VexorVersion());
  return 0;
}

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: vexor <command> [options]\n"
               "commands:\n"
               "  send       send one message over SMTP\n"
               "  base64     Base64 and MIME encoded words\n"
               "  version    print the library's version text\n"
               "Run 'vexor <command> --help' for a command's options.\n");
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  Args args = platform::TerminalArguments(argc, argv);
  if (args.empty()) return Usage(stderr);
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") return Usage(stdout);
  if (command == "send") return Send(args);
  if (command == "base64") return Base64(args);
  if (command == "version") return Version(args);
  Error("unknown command '" + command + "'");
  return Usage(stderr);
}
