#include "send/send_request.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ascii_case.h"
#include "foundation/text_files.h"
#include "mime/composer.h"
#include "platform/host_text.h"
#include "send/errors.h"
#include "send/smtp_session.h"
#include "send/to_field.h"
#include "send/transfer_copy.h"

namespace {

constexpr size_t kMaxToField = 65536;
constexpr size_t kMaxFromField = 1024;
constexpr size_t kMaxSubject = 65536;
// A path of exactly 511 characters still fits, as logPath has one byte more for the NUL;
// ApplyOption refuses a longer one instead of cutting it.
constexpr size_t kMaxLogPath = 511;
constexpr size_t kLogRecipientsCut = 2048;
constexpr size_t kLogTextCut = 1023;
constexpr size_t kMissingFileCut = 50;

// Owns one text from the composer and hands it back through FreeComposed. Don't copy it: both
// copies would free the same pointer.
struct ComposedText {
  char* text = nullptr;
  ~ComposedText() { FreeComposed(text); }
};

// Everything one request makes; the destructor deletes the message file.
struct SendJob {
  RecipientEntries entries;
  int flags = 0;
  bool logging = false;
  char logPath[kMaxLogPath + 1] = {};
  std::string transferFile;
  std::vector<std::string> dropNames;
  std::string overrideLine;
  bool hasOverride = false;
  // ExpandEntries adds the comma before each item without asking whether it is the first, so
  // RunSendRequest drops the first character before logging.
  std::string recipients;  // for the log: ',' before every item
  ComposedText sender, subject, body;
  std::string messageFile;

  // Runs on every return after the job is made, so no failing step has to delete the file itself.
  // transferFile is left alone: it names the caller's own file.
  ~SendJob() {
    if (!messageFile.empty()) platform::RemoveFile(messageFile.c_str());
  }
};

// The false result lets a check report and leave in one statement; cut is passed on to limit the
// text.
bool Fail(char* error, const char* text, const char* detail = "", size_t cut = kSendErrorSize - 1) {
  SetSendError(error, text, detail, cut);
  return false;
}

// Checks 1 to 7, in their order, before anything else happens.
bool CheckFields(const char* server, const char* to, const char* from, const char* subject,
                 const char* attachments, char* error) {
  // A line break in the server text would reach the HELO command.
  if (server == nullptr || *server == '\0' || to == nullptr || *to == '\0' || HasLineBreak(server)) {
    return Fail(error, "BAD Server or TO field");
  }
  if (std::strlen(to) > kMaxToField) return Fail(error, "TO field too long");
  if (from == nullptr || *from == '\0') return Fail(error, "FROM field invalid");
  if (std::strlen(from) > kMaxFromField) return Fail(error, "FROM field too long");
  const char* tab = host::FindChar(from, '\t');
  std::string sender(from, tab != nullptr ? static_cast<size_t>(tab - from) : std::strlen(from));
  if (sender.empty() || HasLineBreak(sender.c_str())) return Fail(error, "FROM field invalid");
  if (tab != nullptr) {
    const char* login = tab + 1;
    if (host::FindChar(login, ':') == nullptr) return Fail(error, "SMTP AUTH password invalid");
    if (const char* typeTab = host::FindChar(login, '\t')) {
      const char* type = typeTab + 1;
      if (!EqualsNoCase(type, "login") && !EqualsNoCase(type, "cram-md5") && !EqualsNoCase(type, "plain") &&
          !EqualsNoCase(type, "xoauth2") && !EqualsNoCase(type, "oauthbearer")) {
        return Fail(error, "SMTP AUTH type invalid");
      }
    }
    if (HasLineBreak(login)) return Fail(error, "SMTP AUTH password invalid");
  }
  if (subject != nullptr && std::strlen(subject) > kMaxSubject) return Fail(error, "SUBJ field too long");
  if (attachments != nullptr && *attachments != '\0') {
    std::string list(attachments);
    char* item = &list[0];
    while (item != nullptr) {
      char* next = host::FindChar(item, '\t');
      if (next != nullptr) *next++ = '\0';
      std::string path(item);
      if (char* bar = host::FindChar(&path[0], '|')) path.resize(static_cast<size_t>(bar - &path[0]));
      if (GetPathKind(path.c_str()) != 1) return Fail(error, "File notfound  ", item, 15 + kMissingFileCut);
      item = next;
    }
  }
  return true;
}

// Reads the whole list before anything is sent, so a bad line stops the mail before the first
// recipient is named to the server. Empty lines and lines starting with # are passed over, as the
// session does when it sends them.
bool CheckBccFile(const char* path, char* error) {
  if (GetPathKind(path) != 1) return Fail(error, "bcc file not found");
  MappedTextFile file;
  file.Open(path);
  while (char* line = file.NextLine()) {
    if (*line == '\0' || *line == '#') continue;
    if (host::FindChar(line, '@') == nullptr) return Fail(error, "bcc file invalid mail address");
  }
  return true;
}

// ">#utf8": the whole message goes out as UTF-8.
bool IsUtf8Option(const std::string& entry) {
  return entry.size() == 6 && entry[0] == '>' && entry[1] == '#' && EqualsNoCase(entry.c_str() + 2, "utf8");
}

// One ">#" option: check it and apply it.
bool ApplyOption(SendJob& job, int i, const std::string& entry, char* error) {
  const char* option = entry.c_str() + 2;
  if (StartsWithNoCase(option, "test ")) {
    job.flags |= kSendTest;
  } else if (StartsWithNoCase(option, "log ")) {
    // The option word and its space are 4 characters, so the path starts right behind them. With
    // several log options the last one wins.
    const char* path = option + 4;
    if (std::strlen(path) > kMaxLogPath) return Fail(error, "log file path too long");
    std::snprintf(job.logPath, sizeof job.logPath, "%s", path);
    job.logging = true;
    return true;  // its slot stays empty
  } else if (StartsWithNoCase(option, "save ")) {
    const char* folder = option + 5;
    if (std::strlen(folder) < 3 || GetPathKind(folder) != 0) return Fail(error, "save invalid dir");
    // Only the flag is kept here; the session finds the folder again by searching the entries for
    // the option's text.
    job.flags |= kSendSaveCopy;
  } else if (StartsWithNoCase(option, "d")) {
    job.flags |= kSendDropHeaders;
    job.dropNames.push_back(option + 1);
  } else if (StartsWithNoCase(option, "bcc ")) {
    if (!CheckBccFile(option + 4, error)) return false;
    job.flags |= kSendBccFile;
  } else if (StartsWithNoCase(option, "xfr ")) {
    if (GetPathKind(option + 4) != 1) return Fail(error, "transfer file not found");
    job.flags |= kSendTransfer;
    job.transferFile = option + 4;
  } else if (IsUtf8Option(entry)) {
    job.flags |= kSendUtf8;
  } else {
    return Fail(error, "invalid option");
  }
  // Puts the option back into the slot ExpandEntries emptied, because the session reads the save
  // folder and the bcc path from the entries.
  job.entries.Set(i, entry);
  return true;
}

// The second pass: options applied, header values and addresses encoded.
bool ExpandEntries(SendJob& job, MimeComposer& composer, char* error) {
  for (int i = 0; i < job.entries.count(); ++i) {
    // A copy is needed, since the slot is emptied on the next line and filled again only by the
    // branch that handles the entry.
    const std::string entry = job.entries.text(i);
    job.entries.Empty(i);
    if (entry.size() >= 2 && entry[0] == '>' && entry[1] == '#') {
      if (!ApplyOption(job, i, entry, error)) return false;
    } else if (!entry.empty() && entry[0] == '>') {
      const char* text = entry.c_str();
      const char* colon = host::FindChar(text, ':');
      // Two characters behind the colon are required, so a value is left even after a leading
      // space is skipped: ">X: a" passes, ">X: " does not.
      if (colon == nullptr || std::strlen(colon + 1) < 2) return Fail(error, "TO field invalid");
      // "Content-Type: " is 14 characters, so a longer line has a value. It is kept unencoded for
      // the composer; the session leaves such an entry out of the header lines it writes, so the
      // header isn't sent twice. Of several, the last one counts.
      if (std::strlen(text + 1) > 14 && StartsWithNoCase(text + 1, "Content-Type")) {
        job.overrideLine = text + 1;
        job.hasOverride = true;
        job.entries.Set(i, entry);
        continue;
      }
      const char* value = colon[1] == ' ' ? colon + 2 : colon + 1;
      ComposedText encoded;
      encoded.text = composer.EncodeAddress(value);
      // Keeps the name, colon and optional space as given and encodes only the value: in ">Cc: x"
      // the value starts at index 5, so the kept part is ">Cc: ".
      std::string line(text, static_cast<size_t>(value - text));
      if (encoded.text != nullptr) line += encoded.text;
      job.entries.Set(i, line);
      job.recipients += ',';
      job.recipients += value;
    } else {
      ComposedText encoded;
      encoded.text = composer.EncodeAddress(entry.c_str());
      job.entries.Set(i, encoded.text != nullptr ? encoded.text : "");
      job.recipients += ',';
      // The log list takes the plain entry, not the encoded one.
      job.recipients += entry;
    }
  }
  return true;
}

// In UTF-8 host mode a message with an envelope address beyond ASCII goes
// out whole as ">#utf8" sends it (SMTPUTF8, the addresses as they are);
// otherwise the composer sends each text ISO-2022-JP cannot carry in UTF-8
// on its own.
bool NeedsUtf8Mail(const RecipientEntries& entries, const std::string& sender) {
  if (!host::IsUtf8()) return false;
  // This runs before the options are applied, so the job's flags don't show a bcc file yet; the
  // loop finds the option itself to have that file's addresses looked at too.
  int flags = 0;
  for (int i = 0; i < entries.count(); ++i) {
    if (StartsWithNoCase(entries.text(i).c_str(), ">#bcc ")) flags |= kSendBccFile;
  }
  std::vector<const char*> pointers = entries.Pointers();
  return EnvelopeBeyondAscii(sender.c_str(), pointers.data(), entries.count(), entries.kinds(), flags);
}

void WriteLog(char* logPath, const char* text) {
  std::string line(text);
  // The cut covers the whole line, so a long subject or recipient list can push out what follows
  // it.
  if (line.size() > kLogTextCut) line.resize(kLogTextCut);
  // One log line per event, whatever the fields hold.
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  AppendSharedLog(logPath, line.c_str());
}

}  // namespace

// The order of the steps matters: check, parse, choose the character set, expand, compose, then
// connect. Everything up to composing is done without the server, so a bad field or a missing file
// is reported without a connection being opened.
int RunSendRequest(const char* server, const char* to, const char* from, const char* subject,
                   const char* body, const char* attachments, char* error, VSocket* socket) {
  if (error == nullptr) return 0;
  if (!CheckFields(server, to, from, subject, attachments, error)) return 0;

  SendJob job;
  std::string contentType;
  bool hasContentType = false;
  if (!ParseToField(to, &job.entries, &contentType, &hasContentType, error)) return 0;

  const char* tab = host::FindChar(from, '\t');
  // Cutting at the tab keeps the login out of the sender, which goes into the mail and the log
  // lines.
  const std::string sender(from, tab != nullptr ? static_cast<size_t>(tab - from) : std::strlen(from));
  const char* login = tab != nullptr ? tab + 1 : nullptr;

  MimeComposer composer;
  if (hasContentType) composer.SetContentType(contentType.c_str());
  // Known before any address is encoded, wherever the option stands.
  bool utf8Mail = false;
  for (int i = 0; i < job.entries.count(); ++i) {
    if (IsUtf8Option(job.entries.text(i))) utf8Mail = true;
  }
  if (!utf8Mail && NeedsUtf8Mail(job.entries, sender)) {
    utf8Mail = true;
    // With the option present ApplyOption sets this flag; here no entry asks for it, so it is set
    // directly for the session to see.
    job.flags |= kSendUtf8;
  }
  if (utf8Mail) composer.SetUtf8();
  if (!ExpandEntries(job, composer, error)) return 0;

  job.sender.text = composer.EncodeAddress(sender.c_str());
  if (subject != nullptr) job.subject.text = composer.EncodeHeaderText(subject);
  const char* overrideLine = job.hasOverride ? job.overrideLine.c_str() : nullptr;

  // A transfer ignores body and attachments: the message comes from the named file. The session
  // then adds no Date, From or Subject of its own, which is why the encoded subject is given to
  // the copy.
  if (job.flags & kSendTransfer) {
    if (!MakeTransferCopy(job.transferFile.c_str(), job.dropNames, job.subject.text, &job.messageFile,
                          error)) {
      return 0;
    }
  } else if (attachments != nullptr && *attachments != '\0') {
    const char* failure = nullptr;
    ComposedText file;
    file.text = composer.ComposeWithAttachments(body, attachments, overrideLine, &failure);
    if (file.text == nullptr) {
      Fail(error, failure != nullptr ? failure : "cannot compose the message");
      return 0;
    }
    job.messageFile = file.text;
  } else if (body != nullptr) {
    job.body.text = composer.ComposeBody(body, overrideLine);
  }
  if (socket == nullptr) {
    Fail(error, "no socket");
    return 0;
  }
  // These pointers lead into the job's entries, so the entries must not change from here until the
  // session has returned.
  std::vector<const char*> entries = job.entries.Pointers();
  const char* messageFile = job.messageFile.empty() ? nullptr : job.messageFile.c_str();
  auto session = [&] {
    return RunSmtpSession(server, entries.data(), job.entries.count(), job.entries.kinds(),
                          job.sender.text, job.subject.text, job.body.text, messageFile, job.flags,
                          login, error, socket);
  };
  if (!job.logging) return session();

  const char* subjectText = subject != nullptr ? subject : "";
  std::string recipients = job.recipients.empty() ? "" : job.recipients.substr(1);
  if (recipients.size() > kLogRecipientsCut) recipients.resize(kLogRecipientsCut);
  std::string text = "begin " + std::string(server) + " " + subjectText + " " + sender + " " + recipients;
  // Logging starts only now, so a request refused by an earlier step leaves no line in the log.
  WriteLog(job.logPath, text.c_str());
  int result = session();
  if (result == 1) {
    text = "end   " + std::string(server) + " " + subjectText + " " + sender;
  } else {
    // The session has put its reason in error by now, so this must be built after it returns.
    text = "failed " + std::string(error) + " " + server + " " + subjectText + " " + sender;
  }
  WriteLog(job.logPath, text.c_str());
  return result;
}
