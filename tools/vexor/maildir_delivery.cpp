// Deleting into a Maildir: nothing is deleted on the server before it lies
// in new/. The library would make its deletions final (QUIT, UID EXPUNGE)
// before the command could deliver what it saved, so a process killed in
// between lost the mail; here the saving call deletes nothing, and each
// message is deleted by its unique id once its file is in new/, flushed.
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "receive_cli.h"

namespace cli {

namespace {

const char kOutOfStep[] = "out of step";

}  // namespace

int SaveDeliverDelete(const ReceiveOptions& o, const ReceiveProtocol& p, const std::string& user,
                      const std::string& command, int* count) {
  const std::string maildir = platform::TerminalToPath(o.maildir);
  // A folder of its own: no file left there before counts as saved.
  const std::string staging = platform::MakeDeliveryFolder(maildir);
  if (staging.empty()) return Fail(kLocalFile, "--maildir " + o.maildir + ": cannot make a folder in tmp/");
  const std::string folder = ">" + staging;
  ReceiveResult r = p.call(o, user, command, folder.c_str());
  EndProgress();
  *count = r.count;
  std::vector<std::string> delivered;
  const bool printed = PrintSaved(o, r.items, &delivered);
  platform::RemoveEmptyFolder(staging);
  // A server out of step may have sent another message than the one its id
  // names: what came is kept, nothing is deleted.
  if (r.error.find(kOutOfStep) != std::string::npos) return ReceiveFailure(o, p, r.error);
  std::string refused;
  for (const std::string& id : delivered) {
    ReceiveResult d = p.call(o, o.hostUser, "DELU " + id, nullptr);
    if (d.error != "1 message(s) deleted" && refused.empty()) refused = d.error.empty() ? "not deleted" : d.error;
  }
  if (!r.error.empty()) return ReceiveFailure(o, p, r.error);
  if (!refused.empty()) return ReceiveFailure(o, p, refused);
  return printed ? kOk : kLocalFile;
}

}  // namespace cli
