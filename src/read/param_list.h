// The parameters of a Content-Type field: an ordered list of (name, value)
// pairs, built on a small generic list of element pointers.
#pragma once

// A singly linked list of element pointers. What an element is, and how it
// is released, is up to the derived list.
class PtrList {
 public:
  PtrList() = default;
  virtual int Compare(void* a, void* b) = 0;
  virtual void ReleaseItem(void* item) = 0;
  // Frees the nodes, never the elements.
  virtual ~PtrList();

  void Append(void* item);
  // The first element (the cursor moves behind it), or null.
  void* First();
  // The element at the cursor (the cursor moves on), or null at the end.
  void* Next();
  // Moves every element of other to the end of this list, in order.
  void TakeAll(PtrList& other);

  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;

 protected:
  struct Node {
    Node* next;
    void* item;
  };
  Node* head_ = nullptr;
  // The last node, so appending does not walk the list.
  Node* tail_ = nullptr;
  Node* cursor_ = nullptr;
};

struct MimeParam {
  char* name;
  char* value;
};

class MimeParamList : public PtrList {
 public:
  MimeParamList() = default;
  int Compare(void* a, void* b) override;
  void ReleaseItem(void* item) override;
  // Releases every pair, in list order.
  ~MimeParamList() override;

  // Appends a pair holding copies of both texts.
  void Add(const char* name, const char* value);
  // The value of the first pair whose name matches, ignoring ASCII case.
  const char* Find(const char* name) const;
};
