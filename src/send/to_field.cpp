/*
 * Cuts a private copy of the TO field at its TABs and turns the pieces into entries, left to
 * right. The state carried from piece to piece is Parser::kind, which a switch word, a marker or a
 * leading '@' sets for the addresses after it: a@x, cc, b@y yields a@x as To and b@y as Cc. The
 * first bad piece ends the parse with a message, and entries added before it stay in the list.
 */
#include "send/to_field.h"

#include <cstring>

#include "foundation/ascii_case.h"
#include "platform/host_text.h"
#include "send/errors.h"
#include "send/smtp_session.h"

// The three vectors grow together, since one index addresses all of them.
void RecipientEntries::Add(const std::string& text, int kind) {
  texts_.push_back(text);
  kinds_.push_back(kind);
  filled_.push_back(true);
}

std::vector<const char*> RecipientEntries::Pointers() const {
  std::vector<const char*> pointers(texts_.size());
  for (size_t i = 0; i < texts_.size(); ++i) pointers[i] = filled_[i] ? texts_[i].c_str() : nullptr;
  return pointers;
}

namespace {

constexpr size_t kItemErrorCut = 79;

struct Parser {
  RecipientEntries* entries;
  std::string* contentType;
  bool* hasContentType;
  char* error;
  int kind = kRecipientTo;

  bool Fail(const char* text, const char* item = "") {
    SetSendError(error, text, item, kItemErrorCut);
    return false;
  }

  // Steps shared by every item once switch words are out of the way.
  bool AddItem(char* item) {
    int itemKind;
    if (item[0] == '>') {
      itemKind = kRecipientLine;
      // A marker is stripped and sets both this item's kind and the running one, so ">cc:a@x" also
      // makes the next plain address a Cc.
      if (StartsWithNoCase(item, ">to:")) item += 4, kind = itemKind = kRecipientTo;
      if (StartsWithNoCase(item, ">cc:")) item += 4, kind = itemKind = kRecipientCc;
      if (StartsWithNoCase(item, ">bcc:")) item += 5, kind = itemKind = kRecipientBcc;
      // The item is still added as a header-line entry below; its text from offset 13 on is copied
      // out as well, and a later such item replaces it.
      if (StartsWithNoCase(item, ">content-type") && std::strstr(item, "multipart") == nullptr) {
        *contentType = item + 13;
        *hasContentType = true;
      }
      while (*item == ' ') ++item;
    } else {
      if (host::FindChar(item, '@') == nullptr) return Fail("TO field invalid ", item);
      if (item[0] == '@') kind = kRecipientToOnly;
      itemKind = kind;
    }
    if (*item == '\0') return Fail("TO field invalid");
    entries->Add(item, itemKind);
    // A header line ends a run of Cc or Bcc: the next plain address is a To again.
    if (itemKind == kRecipientLine) kind = kRecipientTo;
    return true;
  }
};

}  // namespace

bool ParseToField(const char* to, RecipientEntries* entries, std::string* contentType,
                  bool* hasContentType, char* error) {
  Parser parser{entries, contentType, hasContentType, error};
  *hasContentType = false;
  std::string copy(to != nullptr ? to : "");
  char* item = &copy[0];
  for (;;) {
    char* tab = host::FindChar(item, '\t');
    if (tab != nullptr) *tab = '\0';
    if (HasLineBreak(item)) return parser.Fail("TO field invalid ", item);
    if (tab != nullptr) {
      // Tested ahead of the switch words, so with a full list even "cc" fails here.
      if (entries->count() >= kMaxRecipientEntries) return parser.Fail("TO field tab over");
      if (EqualsNoCase(item, "cc")) {
        parser.kind = kRecipientCc;
      } else if (EqualsNoCase(item, "bcc")) {
        parser.kind = kRecipientBcc;
      } else if (EqualsNoCase(item, "reply-to")) {
        parser.kind = kRecipientReplyTo;
      } else if (!parser.AddItem(item)) {
        return false;
      }
      item = tab + 1;
      continue;
    }
    // The last item: switch words are not recognised here.
    if (*item == '\0') return parser.Fail("TO field invalid");
    // This last address would be the only entry, and a Reply-To alone gives the message no
    // recipient.
    if (parser.kind == kRecipientReplyTo && entries->count() == 0) {
      return parser.Fail("TO field invalid only reply-to field");
    }
    if (item[0] == '@' && entries->count() == 0) return parser.Fail("TO field invalid");
    if (entries->count() >= kMaxRecipientEntries) return parser.Fail("TO field tab over");
    return parser.AddItem(item);
  }
}
