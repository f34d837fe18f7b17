// The names of a folder's files, copied as the scan finds them.
#pragma once

class FileList {
 public:
  // Capacity grows by this many names at a time.
  static constexpr int kGrowth = 256;

  FileList() = default;
  ~FileList() { Clear(); }
  // Keeps a copy of name; false when there is no memory for it.
  bool Add(const char* name);
  // The names in the order they were added, then null.
  const char* Next();
  int Count() const { return count_; }
  // The copy of the name added last; it stays where it is until Clear.
  const char* Last() const { return names_[count_ - 1]; }
  // Frees every name and the array.
  void Clear();

  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;

 private:
  char** names_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  int cursor_ = 0;
};

// Lists the files of folder whose names do not begin with '.', in the order
// the system returns them; found, when given, is told of each name as it
// joins the list (the copy the list keeps). False when the folder cannot
// be read; when memory runs out the list keeps the names read so far.
bool ScanMailFolder(const char* folder, FileList* list, void (*found)(const char* name, void* context) = nullptr,
                    void* context = nullptr);
