/*
 * Sends one message, or a batch driven by a control file, for hosts that pass plain C strings and
 * hosts that pass BSTRs. The batch entry points check their input, wrap the host's record in an
 * adapter and run one shared loop over it. The loop reads a line, lets the adapter show it to the
 * callback, and sends through RunSendRequest on a socket shared by several messages. The record is
 * the state shared with the host: line, callPhase, result and error change in it as the batch goes
 * on.
 */
#include "send/send_entry.h"

#include <cstdio>
#include <cstring>

#include "foundation/com_values.h"
#include "foundation/text_files.h"
#include "net/vsocket.h"
#include "platform/platform.h"
#include "send/send_request.h"

namespace {

// sizeof counts the terminating NUL, 7 bytes in all, so the writes pass one less.
char kQuit[] = "QUIT\r\n";
// The record's line once the batch is over: the lines it pointed to went
// with the control-file reader.
char kNoLine[] = "";

// The two batch forms differ only in how a message's fields reach the send
// and how the line and error go back to the host; the loops are the same.
template <typename Batch>
int RunBatch(Batch& batch, int32_t perConnection, int32_t sleepMs) {
  // The outer loop makes one socket per connection, the inner one sends up to perConnection
  // messages on it. With perConnection 2 and five lines the sockets carry 2, 2 and 1 messages.
  // perConnection must be above 0: otherwise no line would be read and the outer loop would not
  // end.
  MappedTextFile control;
  control.Open(batch.ControlFile());
  int sent = 0;
  bool ended = false;
  bool stop = false;
  while (!ended && !stop) {
    VSocket socket;
    bool gotLine = false;
    for (int32_t round = 0; round < perConnection; ++round) {
      char* line = control.NextLine();
      if (line == nullptr) {
        ended = true;
        // Cleared even if this socket has sent messages, so that no pause follows once the lines
        // have run out.
        gotLine = false;
        break;
      }
      gotLine = true;
      batch.SetLine(line);
      if (batch.HasCallback()) {
        // Non-zero here skips the message of this line; after the send it only prevents further
        // ones, as the message is already counted. Both breaks leave just the inner loop, so QUIT
        // is still written.
        if (batch.Call(0) != 0) {
          stop = true;
          break;
        }
        // With a callback the line is only data for it, and the recipient comes from the record,
        // where the callback may have just set it.
        int result = batch.Send(&socket, nullptr);
        if (result == 1) ++sent;
        if (batch.Call(1) != 0) {
          stop = true;
          break;
        }
      } else {
        // Without a callback the line itself is the recipient; the other fields stay the same for
        // the whole batch.
        if (batch.Send(&socket, line) == 1) ++sent;
      }
    }
    socket.WriteString(kQuit, static_cast<int>(sizeof kQuit - 1));
    if (gotLine && sleepMs > 0) platform::SleepMs(static_cast<unsigned>(sleepMs));
  }
  return sent;
}

// VSendMail2: the record's own texts, the callback in the record.
class PlainBatch {
 public:
  PlainBatch(const char* server, BatchSendRecord* record) : server_(server), record_(record) {}
  const char* ControlFile() const { return record_->controlFile; }
  void SetLine(char* line) { record_->line = line; }
  bool HasCallback() const { return record_->callback != nullptr; }
  int32_t Call(int32_t phase) {
    record_->callPhase = phase;
    return record_->callback(record_);
  }
  // to null: the record's TO field.
  int Send(VSocket* socket, const char* to) {
    // The fields are read afresh for each message, so changes made by the callback take effect.
    // result holds this message's outcome for the phase 1 call, until the batch total replaces it.
    BatchSendRecord& r = *record_;
    r.result = RunSendRequest(server_, to != nullptr ? to : r.to, r.from, r.subject, r.body,
                              r.attachments, r.error, socket);
    return r.result;
  }

 private:
  const char* server_;
  BatchSendRecord* record_;
};

// SendMail2: the record holds UTF-16 BSTRs while the callback may read and
// replace them; the sends use ANSI working copies.
class BstrBatch {
 public:
  BstrBatch(const char* server, BatchSendBstrRecord* record, BatchBstrCallback callback)
      : server_(server), record_(record), callback_(callback) {
    error_[0] = '\0';
  }
  // Must run before the loop, because Send reads these working copies and not the record's BSTRs.
  void TakeFields() {
    to_.TakeFrom(&record_->to);
    from_.TakeFrom(&record_->from);
    subject_.TakeFrom(&record_->subject);
    body_.TakeFrom(&record_->body);
    attachments_.TakeFrom(&record_->attachments);
  }
  void Refresh() {
    to_.CopyBack(&record_->to, 0);
    from_.CopyBack(&record_->from, 0);
    subject_.CopyBack(&record_->subject, 0);
    attachments_.CopyBack(&record_->attachments, 0);
    body_.CopyBack(&record_->body, 0);
  }
  // Ends what TakeFields began, after the last send. The control file text is held by the caller,
  // which needs it before a batch exists, and so is handed in here.
  void GiveBack(BstrText& controlFile) {
    controlFile.CopyBack(&record_->controlFile, 1);
    to_.CopyBack(&record_->to, 1);
    from_.CopyBack(&record_->from, 1);
    subject_.CopyBack(&record_->subject, 1);
    attachments_.CopyBack(&record_->attachments, 1);
    body_.CopyBack(&record_->body, 1);
  }
  // Only the pointer is kept, so the text must outlive the loop.
  void SetControlFile(const char* path) { controlFile_ = path; }
  const char* ControlFile() const { return controlFile_; }
  void SetLine(char* line) { SetWideBstr(line, &record_->line); }
  bool HasCallback() const { return callback_ != nullptr; }
  int32_t Call(int32_t phase) {
    record_->callPhase = phase;
    int32_t stop = callback_(record_);
    // The callback may have put new texts into the fields.
    Refresh();
    return stop;
  }
  int Send(VSocket* socket, const char* to) {
    record_->result = RunSendRequest(server_, to != nullptr ? to : to_.text(), from_.text(),
                                     subject_.data, body_.data, attachments_.data, error_, socket);
    // Set after each send, successful or not, so that the phase 1 call finds the error belonging
    // to its own message.
    SetWideBstr(error_, &record_->error);
    return record_->result;
  }

 private:
  const char* server_;
  BatchSendBstrRecord* record_;
  BatchBstrCallback callback_;
  const char* controlFile_ = "";
  BstrText to_, from_, subject_, body_, attachments_;
  char error_[kSendErrorSize];
};

}  // namespace

extern "C" VEXOR_API int VEXOR_CDECL VSendMail(const char* server, const char* to, const char* from,
                                               const char* subject, const char* body,
                                               const char* attachments, char* error) {
  // Without an error buffer nothing is sent, and the 0 is all the caller learns.
  if (error == nullptr) return 0;
  VSocket socket;
  int result = RunSendRequest(server, to, from, subject, body, attachments, error, &socket);
  // The socket belongs to this function, so ending the session falls to it; QUIT is sent only
  // after a success.
  if (result == 1) socket.WriteString(kQuit, static_cast<int>(sizeof kQuit - 1));
  return result;
}

extern "C" VEXOR_API com::BSTR VEXOR_STDCALL SendMail(com::BSTR* server, com::BSTR* to, com::BSTR* from,
                                                      com::BSTR* subject, com::BSTR* body,
                                                      com::BSTR* attachments) {
  char error[kSendErrorSize];
  error[0] = '\0';
  int result = VSendMail(BstrBytes(server), BstrBytes(to), BstrBytes(from), BstrBytes(subject),
                         BstrBytes(body), BstrBytes(attachments), error);
  // An empty text tells the host that the message was sent.
  return AnsiToByteBstr(result == 1 ? "" : error);
}

extern "C" VEXOR_API int VEXOR_STDCALL VSendMail2(const char* server, BatchSendRecord* record) {
  if (record == nullptr || record->controlFile == nullptr || record->error == nullptr) return 0;
  // Checked ahead of the loop, which returns nothing but a count: a bad path would otherwise look
  // like a batch with no messages sent.
  if (GetPathKind(record->controlFile) != 1) {
    std::snprintf(record->error, kSendErrorSize, "cannot open control file %s", record->controlFile);
    return 0;
  }
  // The replacement is written into the record, so the host sees it afterwards.
  if (record->perConnection <= 0) record->perConnection = kUnlimitedPerConnection;
  PlainBatch batch(server, record);
  int sent = RunBatch(batch, record->perConnection, record->sleepMs);
  record->result = sent;
  record->line = kNoLine;
  return sent;
}

extern "C" VEXOR_API int VEXOR_STDCALL SendMail2(com::BSTR* server, BatchSendBstrRecord* record,
                                                 BatchBstrCallback* callback) {
  const char* serverText = BstrBytes(server);
  // -1 stands for a missing record, server or control file name, -2 for a name that is not a
  // usable file; from 0 up the result is the number sent.
  if (record == nullptr || *serverText == '\0') return -1;
  BstrText controlFile;
  // From here on each return has to copy the control file text back with 1, as the refusal below
  // and GiveBack do.
  controlFile.TakeFrom(&record->controlFile);
  // Refused before any send: the host gets its control file text back as
  // it gave it, not in the form the callback would read.
  if (*controlFile.text() == '\0' || GetPathKind(controlFile.text()) != 1) {
    int refusal = *controlFile.text() == '\0' ? -1 : -2;
    controlFile.CopyBack(&record->controlFile, 1);
    return refusal;
  }
  // The callback comes by address: a null address and a null pointer stored there both mean no
  // callback.
  BstrBatch batch(serverText, record, callback != nullptr ? *callback : nullptr);
  batch.TakeFields();
  batch.SetControlFile(controlFile.text());
  if (record->perConnection <= 0) record->perConnection = kUnlimitedPerConnection;
  int sent = RunBatch(batch, record->perConnection, record->sleepMs);
  record->result = sent;
  batch.GiveBack(controlFile);
  return sent;
}
