#include "read/decode_mail.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ascii_case.h"
#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "mime/base64.h"
#include "platform/host_text.h"
#include "read/base64_body.h"
#include "read/header_lines.h"
#include "read/line_decoders.h"
#include "read/mime_tree.h"
#include "read/output_files.h"
#include "read/quick_list.h"
#include "read/read_charsets.h"
#include "read/result_items.h"
#include "read/write_behind.h"

namespace {

enum class Command { Get, GetNoFiles, Head };

// Lines of a part are read in pieces of at most this much (NUL included).
constexpr int kLineSize = 1000;
// A decoded line, with room for its host text (ConvertJisLine).
constexpr int kDecodedSize = kLineSize * 3 / 2 + 2;
// The header lines of the message itself.
constexpr int kHeaderLineSize = 999;

bool IsCrLf(const char* line) { return line[0] == '\r' && line[1] == '\n'; }

bool EndsWithCrLf(const char* line, int length) {
  return length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n';
}

// line without its line end.
std::string WithoutLineEnd(const char* line, int length) {
  if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') length -= 2;
  return std::string(line, static_cast<size_t>(length));
}

// A "begin 644 name" line opening a uuencoded file in body text.
bool IsUuencodeBegin(const char* line, int length) {
  return length > 10 && std::strncmp(line, "begin ", 6) == 0 && std::atoi(line + 6) > 400 &&
         line[9] == ' ';
}

class MailDecoder {
 public:
  MailDecoder(Command command, const char* folder, int collisionMode, char** slots, char* error)
      : command_(command), folder_(folder), outputFolder_(folder), collisionMode_(collisionMode), items_(slots),
        error_(error) {}

  int Run(const char* name) {
    MimeMessage message(&helpers_);
    // The output thread may decode parts of message: it is done with them
    // before message goes, however this ends. The threads end before the
    // mapping goes, too, so its unmapping need not reach them.
    struct Ending {
      WriteBehind& output;
      SpareFiles& spares;
      ~Ending() {
        output.End();
        spares.End();
      }
    } ending{output_, spares_};
    if (!message.Open(name)) return Fail("parse error");
    if (!message.root->Map()) return Fail("Could not open body part.");
    int headerResult = ReadMessageHeader(message.root);
    message.root->Unmap();
    if (headerResult <= 0) return headerResult == 0 ? 0 : items_.count();
    // The files of a message of several parts are made ahead from the
    // start, one for each part that may come out as a file.
    if (command_ == Command::Get && message.FirstLeaf() != nullptr) {
      const int leaves = 1 + message.LeavesAfterCurrent();
      if (leaves >= 3) spares_.Expect(&outputFolder_, leaves - 1);
    }
    for (MimePart* leaf = message.FirstLeaf(); leaf != nullptr; leaf = message.NextLeaf()) {
      ++leafNumber_;
      // A write that failed ends the decoding at its file.
      if (output_.FailedSoFar() >= 0) {
        Settle();
        break;
      }
      if (!leaf->Map()) return Fail("Could not open body part.");
      bool goOn = !haveBodyPart_ && leaf->mediaType != nullptr && EqualsNoCase(leaf->mediaType, "text")
                      ? DecodeBodyPart(leaf)
                      : DecodeAttachmentPart(leaf);
      // A part the output thread decodes stays mapped until the end (its
      // view borrows the message's mapping, so nothing is held by it).
      if (!decodedBehind_) leaf->Unmap();
      decodedBehind_ = false;
      if (!goOn) break;
    }
    Settle();
    if (bodyMerged_) items_.Replace(bodySlot_, DuplicateArrayString(mergedBody_.c_str()));
    return items_.count();
  }

 private:
  int Fail(const char* text) {
    if (!Settle()) return items_.count();
    items_.ReleaseAll();
    bodyMerged_ = false;
    std::strcpy(error_, text);
    return 0;
  }

  // Ends the decoding, with no items, for a part too large to hold.
  bool TooLarge() {
    Fail("parse error");
    return false;
  }

  // Ends the decoding with the items made so far.
  bool CannotCreate() {
    if (Settle()) std::strcpy(error_, "file can't create");
    return false;
  }

  // Waits for the files handed to the output thread. A write that failed
  // there ends the decoding as it would have ended at that file: its item
  // and every later one dropped, the files made after it removed again
  // (each was new, made by this call), and false. Every step whose outcome
  // would differ after a failed write waits here first.
  bool Settle() {
    if (writeFailed_) return false;
    const int failed = output_.Finish();
    if (failed < 0) {
      handedOver_.clear();
      return true;
    }
    writeFailed_ = true;
    int kept = items_.count();
    for (auto file = handedOver_.rbegin(); file != handedOver_.rend() && file->number >= failed; ++file) {
      if (file->number > failed) outputFolder_.Remove(file->path.c_str());
      kept = file->itemsBefore;
    }
    items_.DropFrom(kept);
    handedOver_.clear();
    std::strcpy(error_, "file can't create");
    return false;
  }

  // The header fields of the message as items: 1 to go on with the parts,
  // -1 when the file ended inside the header (the items are complete), 0
  // on failure.
  int ReadMessageHeader(MimePart* root) {
    char line[kHeaderLineSize];
    int length = root->ReadFirstLine(line, kHeaderLineSize);
    if (length < 0) return Fail("File size is zero.");
    if (!LooksLikeText(line, static_cast<size_t>(length))) return Fail("Invalid file.");
    if (IsMboxFromLine(line, static_cast<size_t>(length))) {
      length = root->ReadLine(line, kHeaderLineSize);
      if (length < 0) return Fail("Invalid file.");
    }
    std::string field = WithoutLineEnd(line, length);
    // A message that begins with no field has an empty header; its parts
    // were read so by the part parser too.
    if (IsCrLf(line) || KindOfHeaderLine(field.data(), field.size()) != HeaderLine::Field) return 1;
    bool completedOne = false;
    // The line before was longer than a read: this one goes on with it.
    bool cut = !EndsWithCrLf(line, length);
    for (;;) {
      length = root->ReadLine(line, kHeaderLineSize);
      if (length < 0) {
        if (!completedOne) return Fail("Invalid file.");
        AddHeaderItem(items_, field.c_str(), false);
        items_.Add("Body: ");
        return -1;
      }
      const bool piece = cut;
      cut = !EndsWithCrLf(line, length);
      if (!piece && IsCrLf(line)) break;
      const std::string text = WithoutLineEnd(line, length);
      if (piece) {
        field += text;
      } else if (KindOfHeaderLine(text.data(), text.size()) != HeaderLine::Field) {
        JoinHeaderLine(&field, text.data(), text.size());
      } else {
        AddHeaderItem(items_, field.c_str(), true);
        completedOne = true;
        field = text;
      }
    }
    AddHeaderItem(items_, field.c_str(), true);
    return 1;
  }

  // Reads the next body line of part into raw_ and its decoded bytes into
  // decoded_; false at the end.
  bool NextBodyLine(MimePart* part, bool attachment, int* rawLength, int* count) {
    int length = part->ReadLine(raw_, kLineSize);
    if (length < 0) return false;
    *rawLength = length;
    *count = DecodeLine(part, attachment, length);
    return true;
  }

  // A Base64 part of a file with CR LF line ends decodes its pieces where
  // they lie in the mapping, into one block for many of them (Base64Body).
  static bool DecodesBase64InPlace(const MimePart* part) {
    return part->encoding != nullptr && EqualsNoCase(part->encoding, "base64") && !part->view.bareLf &&
           part->end <= part->view.size;
  }

  // Moves part's cursor to its body; false when it has none.
  static bool SkipPartHeader(MimePart* part) {
    part->cursor = part->bodyStart;
    return part->cursor < part->end;
  }

  // The body from part's cursor: the bytes go to take in blocks, writer's
  // own when it has them, so a block handed to the output thread is never
  // copied.
  template <typename Take>
  void DecodeBase64Body(MimePart* part, BlockFileWriter* writer, Take take) {
    // One block for every part of the message: a block this size comes
    // from the system each time it is allocated.
    constexpr int kBlock = WriteBehind::kBlockSize;
    Base64Body body(part, &base64_, kLineSize);
    for (;;) {
      char* block = writer != nullptr ? writer->Room() : nullptr;
      if (block == nullptr) {
        if (runBlock_ == nullptr) runBlock_.reset(new char[kBlock]);
        block = runBlock_.get();
      }
      const int count = body.Fill(block, kBlock);
      if (count <= 0) break;
      take(block, count);
    }
  }

  int DecodeLine(MimePart* part, bool attachment, int length) {
    const char* encoding = part->encoding != nullptr ? part->encoding : "";
    if (EqualsNoCase(encoding, "base64")) {
      return base64_.Decode(raw_, static_cast<int>(std::strlen(raw_)), decoded_, kLineSize);
    }
    if (EqualsNoCase(encoding, "quoted-printable")) {
      DecodeQuotedPrintableLine(raw_, decoded_, kLineSize);
      return static_cast<int>(std::strlen(decoded_));
    }
    if (attachment && (EqualsNoCase(encoding, "X-uuencode") || EqualsNoCase(encoding, "uuencode"))) {
      return UudecodeLine(raw_, decoded_);
    }
    std::memcpy(decoded_, raw_, static_cast<size_t>(length) + 1);
    plain_ = true;
    return length;
  }

  void AddBodyItem(VCStr& body, const char* charset) {
    ConvertBodyText(body, charset);
    bodySlot_ = items_.count();
    if (!items_.Add(body.data != nullptr ? body.data : "")) bodySlot_ = -1;
  }

  bool DecodeBodyPart(MimePart* part) {
    if (!Settle()) return false;
    haveBodyPart_ = true;
    base64_ = Base64Decoder();
    const char* charset = part->params->Find("charset");
    VCStr body;
    // Decoded text is never longer than the part: room for all of it at
    // once, since the buffer grows by a small step and would copy a large
    // body over and over.
    if (command_ != Command::Head && !ReserveFor(part, body)) return TooLarge();
    body.AddStr("Body: ");
    bool embedded = false;
    int rawLength = 0, count = 0;
    part->cursor = part->bodyStart;
    while (NextBodyLine(part, false, &rawLength, &count)) {
      if (IsUuencodeBegin(raw_, rawLength)) {
        if (body.length > 0) {
          AddBodyItem(body, charset);
          body.Clear();
        }
        embedded = true;
        if (!DecodeEmbeddedFile(part)) return false;
        continue;
      }
      if (!embedded && count > 0) {
        const void* nul = std::memchr(decoded_, '\0', static_cast<size_t>(count));
        body.Add(decoded_, nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - decoded_) : count);
      }
    }
    if (command_ == Command::Head) {
      char item[64];
      std::snprintf(item, sizeof item, "Body-Length: %ld", static_cast<long>(body.length));
      bodySlot_ = items_.count();
      if (!items_.Add(item)) bodySlot_ = -1;
    } else if (!embedded) {
      AddBodyItem(body, charset);
    }
    return true;
  }

  // A uuencoded file inside body text, from its begin line (in raw_) to
  // its "end" line.
  bool DecodeEmbeddedFile(MimePart* part) {
    std::string raw(raw_ + 10);
    raw = raw.substr(0, raw.find_first_of("\r\n"));
    ConvertRawText(raw);
    std::string name = SafeFileName(raw.c_str());
    if (name.empty()) name = GeneratedFileName(leafNumber_, nullptr);
    char path[kOutputPathSize];
    if (!OutputPath(name, command_ != Command::GetNoFiles, path)) return CannotCreate();
    BlockFileWriter writer(&outputFolder_);
    const bool write = command_ != Command::GetNoFiles;
    if (write) {
      if (!(PrepareTarget(path) && writer.Create(path)) && !CreateGenerated(&writer, path, nullptr)) {
        return CannotCreate();
      }
    }
    char bytes[kLineSize];
    for (;;) {
      int length = part->ReadLine(raw_, kLineSize);
      if (length < 0 || std::strcmp(raw_, "end\r\n") == 0) break;
      int n = UudecodeLine(raw_, bytes);
      if (write) writer.Write(bytes, n);
    }
    writer.Close();
    AddFileItem(path);
    return true;
  }

  // The path of an output name: in the working folder, or the name alone.
  bool OutputPath(const std::string& name, bool inFolder, char* path) {
    if (inFolder) return JoinOutputPath(folder_, name, path);
    return JoinOutputPath("", name, path);
  }

  // Makes room for a new file at path by the collision mode. Overwriting
  // deletes only a plain file of exactly that name: never a link, nor the
  // file an 8.3 short name reaches.
  bool PrepareTarget(char* path) {
    if (collisionMode_ == 0) {
      if (outputFolder_.NameKind(path) == 1) {
        if (!Settle()) return false;
        outputFolder_.Remove(path);
      }
      return true;
    }
    return NumberPath(path);
  }

  // For a path that names something already, mode 1 writes under the
  // first free numbered name instead, mode 2 moves what is there to that
  // name and keeps path. False when a numbered name does not fit.
  bool NumberPath(char* path) {
    char free[kOutputPathSize];
    if (!FreeNumberedName(path, free, &outputFolder_)) return false;
    if (std::strcmp(free, path) == 0) return true;
    if (collisionMode_ == 1) {
      std::strcpy(path, free);
      return true;
    }
    if (!Settle()) return false;
    outputFolder_.Rename(path, free);
    return true;
  }

  // A name that cannot be made (one the conversion made invalid, a device,
  // something planted there) gives way to the generated name in the working
  // folder, so this part and the later ones still come out. False when path
  // held that name already or it cannot be made either.
  bool CreateGenerated(BlockFileWriter* writer, char* path, const char* subtype) {
    if (writeFailed_) return false;
    const std::string name = GeneratedFileName(leafNumber_, subtype);
    char generated[kOutputPathSize];
    if (!OutputPath(name, true, generated) || std::strcmp(generated, path) == 0) return false;
    if (!PrepareTarget(generated) || !writer->Create(generated)) return false;
    std::strcpy(path, generated);
    return true;
  }

  // Room in text for the whole of part. False when that is more than one
  // buffer holds: such a part is refused as a file too large to read is.
  static bool ReserveFor(const MimePart* part, VCStr& text) {
    const int64_t room = static_cast<int64_t>(part->end) - part->start + 8;
    if (room > INT32_MAX) return false;
    if (part->end > part->start) text.Expand(static_cast<int>(room));
    return true;
  }

  void AddFileItem(const char* path) { items_.Add((std::string("File: ") + path).c_str()); }

  bool DecodeAttachmentPart(MimePart* part) {
    base64_ = Base64Decoder();
    const char* subtype = part->subtype != nullptr ? part->subtype : "";
    const int kind = EqualsNoCase(subtype, "rfc822") ? 1 : EqualsNoCase(subtype, "html") ? 2 : 0;
    const bool isText = part->mediaType != nullptr && EqualsNoCase(part->mediaType, "text");
    const char* rawName = part->dispositionFilename;
    bool jisText = false;
    if (rawName == nullptr) {
      rawName = part->params->Find("name");
      jisText = IsJisTextCharset(part->params->Find("charset"));
    }
    std::string name;
    if (rawName != nullptr) {
      char* decoded = DecodeNameText(rawName);
      name = SafeFileName(decoded);
      std::free(decoded);
    }
    // A part without a usable name is written under a name of its own,
    // unless it is text that joins the body or a message or HTML part.
    const bool merging = name.empty() && kind == 0 && isText && rawName == nullptr;
    if (name.empty() && !merging && (kind == 0 || rawName != nullptr)) {
      name = GeneratedFileName(leafNumber_, part->subtype);
    }
    char path[kOutputPathSize] = "";
    bool numbered = false;
    if (!name.empty()) {
      if (!OutputPath(name, command_ == Command::Get, path)) return CannotCreate();
      numbered = command_ == Command::Get;
    } else if (!merging) {
      if (!OutputPath(kind == 1 ? "rfc822.txt" : "mail.htm", true, path)) return CannotCreate();
      numbered = command_ != Command::GetNoFiles;
    }
    if (numbered && collisionMode_ != 0 && !NumberPath(path)) return CannotCreate();
    const bool write = command_ == Command::Get && !merging;
    BlockFileWriter writer(&outputFolder_, &output_, &spares_);
    if (write) {
      // Numbered names were made above. Otherwise a file of the name is
      // removed first, which an exclusive create finds out in its one call.
      const bool created =
          writer.Create(path) || (collisionMode_ == 0 && PrepareTarget(path) && writer.Create(path));
      if (!created && !CreateGenerated(&writer, path, part->subtype)) return CannotCreate();
    }
    const bool merge = merging && command_ != Command::Head && bodySlot_ >= 0 && bodySlot_ < items_.count();
    if (merge && !Settle()) return false;
    // Text joins the body converted as a whole by its charset (or the
    // undeclared rule), so a character cut between two lines comes out
    // whole.
    const char* partCharset = part->params->Find("charset");
    const bool convertWhole = merge;
    VCStr partText;
    if (convertWhole && !ReserveFor(part, partText)) return TooLarge();
    size_t mergedFrom = 0;
    if (merge) {
      // The body item is made once at the end, so many merged parts do not
      // copy the whole body each.
      if (!bodyMerged_) mergedBody_ = items_.At(bodySlot_);
      bodyMerged_ = true;
      mergedFrom = mergedBody_.size();
      mergedBody_ += "\r\n";
    }
    long total = 0;
    auto take = [&](const char* bytes, int count) {
      total += count;
      if (convertWhole) partText.Add(const_cast<char*>(bytes), count);
      else if (write) writer.Write(bytes, count);
    };
    int rawLength = 0, count = 0;
    part->cursor = part->bodyStart;
    if (DecodesBase64InPlace(part) && !(kind == 0 && jisText)) {
      // A small part of a file handed to the output thread is decoded
      // there too, while this thread goes on to the next part's file.
      if (write && writer.number() >= 0 && part->shared != nullptr && part->shared->isOpen &&
          part->end - part->cursor <= WriteBehind::kBlockSize && SkipPartHeader(part)) {
        decodedBehind_ = writer.DecodeBehind(part, kLineSize);
        if (!decodedBehind_) DecodeBase64Body(part, &writer, take);
      } else if (SkipPartHeader(part)) {
        DecodeBase64Body(part, write ? &writer : nullptr, take);
      }
    } else {
      for (;;) {
        plain_ = false;
        if (!NextBodyLine(part, true, &rawLength, &count)) break;
        if (count <= 0) continue;
        // Only text is taken for ISO-2022-JP: a binary part keeps its bytes.
        if (!convertWhole && plain_ && kind == 0 && isText) count = ConvertJisLine(decoded_, count, kDecodedSize - 1);
        if (!convertWhole && kind == 0 && jisText) count = ConvertJisLine(decoded_, count, kDecodedSize - 1);
        take(decoded_, count);
      }
    }
    if (merge) {
      if (convertWhole && partText.length > 0) {
        ConvertBodyText(partText, partCharset);
        mergedBody_.append(partText.data, static_cast<size_t>(partText.length));
      }
      // The item is a C string: a NUL byte ends it, and what a later part
      // adds goes on from there.
      const size_t nul = mergedBody_.find('\0', mergedFrom);
      if (nul != std::string::npos) mergedBody_.resize(nul);
      return true;
    }
    if (write) {
      if (!writer.Close()) return CannotCreate();
      if (writer.number() >= 0) handedOver_.push_back({writer.number(), items_.count(), path});
      AddFileItem(path);
    } else if (command_ == Command::GetNoFiles) {
      if (path[0] != '\0') AddFileItem(path);
    } else if (command_ == Command::Head) {
      items_.Add(("File-Length: " + std::to_string(total) + " " + path).c_str());
    }
    return true;
  }

  const Command command_;
  const char* folder_;
  // The folder held for the whole decoding; it outlives the spare files.
  const OutputFolder outputFolder_;
  const int collisionMode_;
  ResultItems items_;
  char* error_;
  Base64Decoder base64_;
  bool haveBodyPart_ = false;
  // The body item with the text parts merged into it so far.
  std::string mergedBody_;
  bool bodyMerged_ = false;
  int bodySlot_ = 0;
  int leafNumber_ = 0;
  bool plain_ = false;
  char raw_[kLineSize + 1];
  char decoded_[kDecodedSize];
  std::unique_ptr<char[]> runBlock_;
  // Files whose writes went to the output thread since it last finished.
  struct HandedOver {
    int number;
    int itemsBefore;
    std::string path;
  };
  std::vector<HandedOver> handedOver_;
  bool writeFailed_ = false;
  // The output thread decodes the part at hand.
  bool decodedBehind_ = false;
  // The call's helper threads, for every thread of the decoding; they
  // outlive the two below.
  HelperThreads helpers_;
  SpareFiles spares_{&helpers_};
  // Last, so that it finishes before anything above goes.
  WriteBehind output_{&helpers_};
};

}  // namespace

int DecodeMailFile(const char* command, const char* name, const char* workFolder, char** slots,
                   char* error) {
  int collisionMode = 0;
  if (workFolder[0] == '>') collisionMode = 1;
  if (workFolder[0] == '<') collisionMode = 2;
  const char* folder = collisionMode != 0 ? workFolder + 1 : workFolder;
  if (StartsWithNoCase(command, "QUICK")) {
    return QuickListMail(name, EqualsNoCase(command, "QUICK1"), slots, error);
  }
  Command mode = EqualsNoCase(command, "HEAD")     ? Command::Head
                 : EqualsNoCase(command, "GETNOF") ? Command::GetNoFiles
                                                   : Command::Get;
  MailDecoder decoder(mode, folder, collisionMode, slots, error);
  return decoder.Run(name);
}
