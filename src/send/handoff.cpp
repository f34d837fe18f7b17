#include "send/handoff.h"

#include <cstdio>
#include <cstring>

#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "platform/platform.h"
#include "platform/search_path.h"

namespace {

void AddField(VCStr& out, const char* text, bool lineEnd) {
  // A null text still gets its line end, so the later fields keep their places.
  if (text != nullptr) out.AddStr(text);
  if (lineEnd) out.AddByte('\n');
}

}  // namespace

const char* BackgroundSenderName() { return platform::kPathSeparator == '\\' ? "Tarvik.exe" : "tarvik"; }

void BuildHandoff(const char* logFile, const char* server, const char* to, const char* from,
                  const char* subject, const char* attachments, const char* body, VCStr& out) {
  AddField(out, logFile, true);
  AddField(out, server, true);
  AddField(out, to, true);
  AddField(out, from, true);
  AddField(out, subject, true);
  AddField(out, attachments, true);
  // The body goes last and unterminated, so it may hold LFs; an LF in an earlier field would be
  // read as that field's end.
  AddField(out, body, false);
}

bool ReadHandoff(const char* path, HandoffFields* fields) {
  platform::FileHandle file = platform::OpenForReading(path, platform::Share::Read);
  if (file == platform::kInvalidFile) return false;
  std::string content;
  char buffer[8192];
  long got;
  while ((got = platform::ReadFile(file, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(got));
  platform::CloseFile(file);
  // A read error discards what came before it, so a partial read is not taken for the whole file.
  if (got < 0) return false;
  std::string* lines[] = {&fields->logFile, &fields->server, &fields->to,
                          &fields->from,    &fields->subject, &fields->attachments};
  size_t start = 0;
  // For "log\nsrv\n" the first pass finds the LF at 3 and moves start to 4; the second ends at 7
  // and yields "srv". When an LF is missing, the fields already assigned keep their new values.
  for (std::string* field : lines) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) return false;
    field->assign(content, start, end - start);
    start = end + 1;
  }
  fields->body.assign(content, start, std::string::npos);
  return true;
}

const char* WriteHandoffFile(VCStr& content, char* path, size_t pathSize) {
  char folder[256];
  platform::TempFolder(folder, sizeof folder);
  if (std::strlen(folder) < 3) std::snprintf(folder, sizeof folder, "%s", platform::kFallbackTempFolder);
  MakeUniqueFileName(folder, path, pathSize);
  platform::OpenOptions options;
  options.access = platform::Access::Write;
  // The file carries the login in the clear: only its owner may read it, and
  // a file someone else placed under the name is never written into.
  options.disposition = platform::Disposition::CreateNew;
  options.share = platform::Share::Read;
  options.ownerOnly = true;
  platform::FileHandle file = path[0] != '\0' ? platform::OpenFile(path, options) : platform::kInvalidFile;
  if (file == platform::kInvalidFile) return "cannot open temp file";
  bool written =
      platform::WriteFile(file, content.GetBuffer(), static_cast<unsigned long>(content.GetLength()));
  // Closed before the removal, since Windows does not delete a file that is still open without
  // delete sharing.
  platform::CloseFile(file);
  if (!written) {
    platform::RemoveFile(path);
    return "cannot write temp file";
  }
  return nullptr;
}

const char* BackgroundSenderCannotStart() {
  return platform::kPathSeparator == '\\' ? "TarviK.exe cannot start" : "tarvik cannot start";
}

bool FindBackgroundSender(const char* folder, char* out, size_t size) {
  char own[512];
  if (folder == nullptr) {
    if (platform::ModuleFolder(own, sizeof own)) {
      std::snprintf(out, size, "%s%s", own, BackgroundSenderName());
      if (GetPathKind(out) == 1) return true;
#ifdef VEXOR_SENDER_FROM_LIBRARY
      // Where the installation puts it, relative to the library.
      std::snprintf(out, size, "%s%s%s", own, VEXOR_SENDER_FROM_LIBRARY, BackgroundSenderName());
      if (GetPathKind(out) == 1) return true;
#endif
    }
    return platform::FindOnSearchPath(BackgroundSenderName(), out, size);
  }
  size_t n = std::strlen(folder);
  bool separated = n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
  std::snprintf(out, size, "%s%s%s", folder, separated ? "" : (platform::kPathSeparator == '\\' ? "\\" : "/"),
                BackgroundSenderName());
  return GetPathKind(out) == 1;
}
