// vexor read: a saved mail file as header fields, body text and files.
#include <cstdio>
#include <string>

#include "cli.h"
#include "help_texts.h"
#include "platform/terminal.h"
#include "vexor.h"

using namespace cli;

namespace {

// The help text, from help/read.txt (the man page's table of options too).
const char* const kReadHelp = help_texts::kRead;

// The flag tells whether the option takes a value. Each name here also needs its branch in
// ReadCommand, or it is accepted by the reader and then refused as unknown.
const std::vector<Option> kReadOptions = {
    {"save", true}, {"select", true}, {"head", false}, {"quick", false}, {"json", false},
};

// Items hold CR LF line ends; the terminal takes its own.
std::string TerminalLines(const std::string& item) {
  // Drops a CR just when an LF follows, so "a\r\nb" becomes "a\nb" while a lone CR stays in the
  // text.
  std::string out;
  for (size_t i = 0; i < item.size(); ++i) {
    if (item[i] == '\r' && i + 1 < item.size() && item[i + 1] == '\n') continue;
    out += item[i];
  }
  return out;
}

// Set while ReadCommand reads its options and used by WriteItem, so both ways of reading print in
// the same form.
bool g_json = false;

// One item: as it reads, or as {"name":...,"value":...} with --json (the
// name before the first colon: a header field, Body, File ...).
void WriteItem(const std::string& item) {
  const std::string text = TerminalLines(item);
  if (!g_json) return Print(stdout, text + "\n");
  size_t colon = text.find(':');
  JsonObject object;
  if (colon == std::string::npos) {
    object.Add("name", text).Add("value", std::string());
  } else {
    size_t start = colon + 1 < text.size() && text[colon + 1] == ' ' ? colon + 2 : colon + 1;
    object.Add("name", text.substr(0, colon)).Add("value", text.substr(start));
  }
  object.Write();
}

// The selected items through ReadMail, the scripting hosts' entry point.
int ReadSelected(const std::string& path, const std::string& selector, const std::string& folder, const Peer& where) {
  VexorBstr file = SysAllocStringByteLen(path.c_str(), static_cast<unsigned>(path.size()));
  VexorBstr select = SysAllocStringByteLen(selector.c_str(), static_cast<unsigned>(selector.size()));
  VexorBstr save = SysAllocStringByteLen(folder.c_str(), static_cast<unsigned>(folder.size()));
  VexorVariant result = ReadMail(&file, &select, &save);
  for (VexorBstr b : {file, select, save}) SysFreeString(b);
  std::vector<std::u16string> texts;
  bool items = VariantTexts(&result, &texts);
  if (!items) {
    if (!texts.empty() && !texts[0].empty()) return LibraryFailure(platform::WideToHost(texts[0]), where);
    return 0;
  }
  for (const std::u16string& text : texts) WriteItem(platform::WideToHost(text));
  return 0;
}

}  // namespace

int ReadCommand(const Args& args) {
  OptionReader reader(args, 1, "read", kReadOptions);
  if (reader.Help()) return std::fputs(kReadHelp, stdout), 0;
  std::string name, value, file, save;
  std::string selector;
  bool head = false, quick = false, haveSave = false, haveSelect = false;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value)) return kUsage;
    if (name == "save") save = value, haveSave = true;
    else if (name == "select") selector = value, haveSelect = true;
    else if (name == "head") head = true;
    else if (name == "quick") quick = true;
    else if (name == "json") g_json = true;
    else if (!name.empty()) return reader.UnknownOption(name), kUsage;
    else if (file.empty()) file = value;
    else return reader.Fail("read takes one FILE"), 2;
  }
  if (file.empty()) return reader.Fail("read needs a FILE"), 2;
  if (head && quick) return reader.Fail("--head and --quick do not go together"), 2;
  if (haveSave && (head || quick)) return reader.Fail("--save writes files only without --head and --quick"), 2;
  if (haveSave && save.empty()) return reader.Fail("--save needs a folder"), 2;
  if (haveSelect && (head || quick)) return reader.Fail("--select does not go with --head or --quick"), 2;
  // The library finds a field by its name with the colon; a name without
  // one would quietly select nothing.
  if (!selector.empty() && selector.back() != ':') {
    return reader.Fail("--select names each field with its colon, as Subject:From:"), kUsage;
  }
  if (haveSelect) {
    return ReadSelected(platform::TerminalToPath(file), platform::TerminalToHost(selector), platform::TerminalToPath(save),
                        LocalPaths(file, save));
  }

  const char* command = head ? "HEAD" : quick ? "QUICK2" : haveSave ? "GET" : "GETNOF";
  const std::string path = platform::TerminalToPath(file);
  const std::string folder = platform::TerminalToPath(save);
  VexorStringArray result = {};
  char error[256] = "";
  int count = VMIME(command, path.c_str(), haveSave ? folder.c_str() : nullptr, &result, error);
  for (int i = 0; i < count; ++i) WriteItem(result.items[i]);
  VFreeArray(&result.count);
  if (error[0] != '\0') return LibraryFailure(error, LocalPaths(file, save));
  return 0;
}
