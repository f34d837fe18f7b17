// vexor sort: the saved mail files of a folder, selected and ordered by
// their header fields.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "help_texts.h"
#include "platform/terminal.h"
#include "vexor.h"

using namespace cli;

namespace {

// The help text, from help/sort.txt (the man page's table of options too).
const char* const kSortHelp = help_texts::kSort;

const std::vector<Option> kSortOptions = {
    {"key", true}, {"filter", true}, {"desc", false}, {"case", false}, {"delete", false}, {"json", false},
};

// Wraps the bytes of the text unchanged, with the length in bytes; the caller frees the result.
VexorBstr Bstr(const std::string& text) {
  return SysAllocStringByteLen(text.c_str(), static_cast<unsigned>(text.size()));
}

}  // namespace

int SortCommand(const Args& args) {
  OptionReader reader(args, 1, "sort", kSortOptions);
  if (reader.Help()) return std::fputs(kSortHelp, stdout), 0;
  std::string name, value, folder, key, filter;
  int32_t flags = 0, remove = 0;
  bool haveFolder = false, json = false;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value)) return kUsage;
    if (name == "key") key = value;
    else if (name == "filter") filter = value;
    else if (name == "desc") flags |= VEXOR_SORT_DESCENDING;
    else if (name == "case") flags |= VEXOR_SORT_WITH_CASE;
    else if (name == "delete") remove = 1;
    else if (name == "json") json = true;
    else if (!name.empty()) return reader.UnknownOption(name), kUsage;
    else if (!haveFolder) folder = value, haveFolder = true;
    else return reader.Fail("sort takes one DIR"), 2;
  }
  if (!haveFolder || folder.empty()) return reader.Fail("sort needs a DIR"), 2;
  // The library finds the field by its name with the colon; without it a
  // key or filter would quietly select or order nothing.
  if (!key.empty() && key.find(':') == std::string::npos) return reader.Fail("--key names a field with its colon, as Date:"), kUsage;
  if (!filter.empty()) {
    size_t colon = filter.find(':');
    if (colon == std::string::npos || colon + 1 >= filter.size() ||
        (filter[colon + 1] != '=' && filter[colon + 1] != '!')) {
      return reader.Fail("--filter names a field with its colon, then = or ! and the text, as Subject:=word"), kUsage;
    }
  }

  VexorBstr dir = Bstr(platform::TerminalToPath(folder));
  VexorBstr field = Bstr(platform::TerminalToHost(key));
  VexorBstr select = Bstr(platform::TerminalToHost(filter));
  VexorVariant result = SortMail(&dir, &field, &flags, &select, &remove);
  for (VexorBstr b : {dir, field, select}) SysFreeString(b);
  std::vector<std::u16string> texts;
  if (!VariantTexts(&result, &texts)) {
    // One text: empty when nothing was selected, else what went wrong.
    if (!texts.empty() && !texts[0].empty()) return LibraryFailure(platform::WideToHost(texts[0]), LocalPaths("", folder));
    return 0;
  }
  // Paths a user can hand to the next program: the folder as given, then
  // the name.
  std::string prefix = folder;
  if (prefix.back() != '/' && prefix.back() != '\\') prefix += prefix.find('\\') != std::string::npos ? '\\' : '/';
  for (const std::u16string& text : texts) {
    const std::string name = platform::WideToHost(text);
    if (json) JsonObject().Add("path", platform::TerminalToHost(prefix) + name).Add("name", name).Write();
    else Print(stdout, platform::TerminalToHost(prefix) + name + "\n");
  }
  return 0;
}
