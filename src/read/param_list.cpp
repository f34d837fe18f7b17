/*
 * Keeps element pointers in a singly linked list: PtrList owns the nodes, MimeParamList the pairs
 * they point to. Destruction therefore takes two steps, the derived destructor releasing the pairs
 * before the base one deletes the nodes. First and Next share one cursor, so two walks of the same
 * list cannot overlap; Find walks by itself and leaves the cursor alone.
 */
#include "read/param_list.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/ascii_case.h"
#include "read/heap_text.h"

PtrList::~PtrList() {
  Node* node = head_;
  while (node != nullptr) {
    Node* next = node->next;
    delete node;
    node = next;
  }
  head_ = tail_ = cursor_ = nullptr;
}

void PtrList::Append(void* item) {
  Node* node = new Node{nullptr, item};
  (tail_ != nullptr ? tail_->next : head_) = node;
  tail_ = node;
}

// Relinks the nodes without copying. other is left empty, so its destructor does not release the
// same pairs again.
void PtrList::TakeAll(PtrList& other) {
  if (other.head_ == nullptr || &other == this) return;
  (tail_ != nullptr ? tail_->next : head_) = other.head_;
  tail_ = other.tail_;
  other.head_ = other.tail_ = other.cursor_ = nullptr;
}

void* PtrList::First() {
  cursor_ = head_;
  return Next();
}

void* PtrList::Next() {
  if (cursor_ == nullptr) return nullptr;
  void* item = cursor_->item;
  cursor_ = cursor_->next;
  return item;
}

int MimeParamList::Compare(void*, void*) { return 0; }

void MimeParamList::ReleaseItem(void* item) {
  MimeParam* pair = static_cast<MimeParam*>(item);
  if (pair == nullptr) return;
  std::free(pair->name);
  std::free(pair->value);
  delete pair;
}

MimeParamList::~MimeParamList() {
  // Done here because a virtual call from the base destructor would no longer reach this
  // ReleaseItem.
  for (Node* node = head_; node != nullptr; node = node->next) ReleaseItem(node->item);
}

void MimeParamList::Add(const char* name, const char* value) {
  MimeParam* pair = new MimeParam{CopyText(name), nullptr};
  pair->value = CopyText(value);
  Append(pair);
}

const char* MimeParamList::Find(const char* name) const {
  for (const Node* node = head_; node != nullptr; node = node->next) {
    const MimeParam* pair = static_cast<const MimeParam*>(node->item);
    if (EqualsNoCase(pair->name, name)) return pair->value;
  }
  return nullptr;
}
