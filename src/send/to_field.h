// The TO field of a send request: TAB-separated addresses, switch words
// ("cc", "bcc", "reply-to"), kind markers (">to:", ">cc:", ">bcc:"),
// header-line items ('>' name ':' value), the content-type override,
// display-only items ('@') and options (">#...").
#pragma once

#include <string>
#include <vector>

constexpr int kMaxRecipientEntries = 4096;

// The recipient entries of one request: texts with their kinds, in order.
// A slot may be empty (the log option leaves its slot empty).
class RecipientEntries {
 public:
  int count() const { return static_cast<int>(texts_.size()); }
  void Add(const std::string& text, int kind);
  const std::string& text(int i) const { return texts_[i]; }
  int kind(int i) const { return kinds_[i]; }
  bool empty(int i) const { return !filled_[i]; }
  void Set(int i, const std::string& text) { texts_[i] = text, filled_[i] = true; }
  void Empty(int i) { texts_[i].clear(), filled_[i] = false; }
  // The texts as the session takes them (null for an empty slot), and the
  // parallel kinds; valid until the entries change.
  std::vector<const char*> Pointers() const;
  const int* kinds() const { return kinds_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<int> kinds_;
  std::vector<bool> filled_;
};

// Splits the TO field into entries (first pass). On failure returns false
// with the message in error (kSendErrorSize bytes). *contentType receives
// the text behind the last ">content-type" marker that names no multipart
// type (for MimeComposer::SetContentType); *hasContentType tells whether
// there was one.
bool ParseToField(const char* to, RecipientEntries* entries, std::string* contentType,
                  bool* hasContentType, char* error);
