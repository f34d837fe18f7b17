// The send entry points of both families: one message (VSendMail,
// SendMail), a batch from a control file (VSendMail2, SendMail2) and the
// hand-off to the background sender (SendMailEx).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/api.h"
#include "platform/com.h"

struct BatchSendRecord;
// Non-zero stops the batch. stdcall on Windows, as scripting hosts make them.
using BatchCallback = int32_t(VEXOR_STDCALL*)(BatchSendRecord* record);

// The parameter record of VSendMail2; the host fills it, so on Windows its
// offsets are part of the binary interface.
struct BatchSendRecord {
  char* to;
  char* from;
  char* subject;
  char* body;
  char* attachments;
  char* error;        // at least kSendErrorSize bytes
  char* controlFile;
  char* line;         // points into the control file reader's line
  int32_t reserved;
  int32_t sleepMs;
  int32_t perConnection;
  int32_t callPhase;  // 0 before a message, 1 after it
  int32_t result;
  BatchCallback callback;
};

// The record of SendMail2: the same fields up to result, texts as BSTRs.
struct BatchSendBstrRecord {
  com::BSTR to;
  com::BSTR from;
  com::BSTR subject;
  com::BSTR body;
  com::BSTR attachments;
  com::BSTR error;
  com::BSTR controlFile;
  com::BSTR line;
  int32_t reserved;
  int32_t sleepMs;
  int32_t perConnection;
  int32_t callPhase;
  int32_t result;
};
using BatchBstrCallback = int32_t(VEXOR_STDCALL*)(BatchSendBstrRecord* record);

#if VEXOR_TARGET_WIN32
static_assert(offsetof(BatchSendRecord, to) == 0, "to");
static_assert(offsetof(BatchSendRecord, from) == 4, "from");
static_assert(offsetof(BatchSendRecord, subject) == 8, "subject");
static_assert(offsetof(BatchSendRecord, body) == 12, "body");
static_assert(offsetof(BatchSendRecord, attachments) == 16, "attachments");
static_assert(offsetof(BatchSendRecord, error) == 20, "error");
static_assert(offsetof(BatchSendRecord, controlFile) == 24, "controlFile");
static_assert(offsetof(BatchSendRecord, line) == 28, "line");
static_assert(offsetof(BatchSendRecord, reserved) == 32, "reserved");
static_assert(offsetof(BatchSendRecord, sleepMs) == 36, "sleepMs");
static_assert(offsetof(BatchSendRecord, perConnection) == 40, "perConnection");
static_assert(offsetof(BatchSendRecord, callPhase) == 44, "callPhase");
static_assert(offsetof(BatchSendRecord, result) == 48, "result");
static_assert(offsetof(BatchSendRecord, callback) == 52, "callback");
static_assert(sizeof(BatchSendRecord) == 56, "BatchSendRecord is 56 bytes");
static_assert(offsetof(BatchSendBstrRecord, line) == 28, "BSTR record line");
static_assert(offsetof(BatchSendBstrRecord, result) == 48, "BSTR record result");
static_assert(sizeof(BatchSendBstrRecord) == 52, "the BSTR record ends after result");
#elif VEXOR_TARGET_WIN64
// x64: eight 8-byte pointers, the five 32-bit numbers, the callback at 88.
static_assert(offsetof(BatchSendRecord, line) == 56, "line");
static_assert(offsetof(BatchSendRecord, reserved) == 64, "reserved");
static_assert(offsetof(BatchSendRecord, result) == 80, "result");
static_assert(offsetof(BatchSendRecord, callback) == 88, "callback");
static_assert(sizeof(BatchSendRecord) == 96, "BatchSendRecord is 96 bytes on x64");
static_assert(offsetof(BatchSendBstrRecord, result) == 80, "BSTR record result");
static_assert(sizeof(BatchSendBstrRecord) == 88, "the BSTR record ends after result, padded to 8");
#endif

// perConnection of 0 or less means no limit, and this value is stored.
constexpr int32_t kUnlimitedPerConnection = 2147483647;

extern "C" {
VEXOR_API int VEXOR_CDECL VSendMail(const char* server, const char* to, const char* from,
                                    const char* subject, const char* body,
                                    const char* attachments, char* error);
VEXOR_API com::BSTR VEXOR_STDCALL SendMail(com::BSTR* server, com::BSTR* to, com::BSTR* from,
                                           com::BSTR* subject, com::BSTR* body,
                                           com::BSTR* attachments);
VEXOR_API int VEXOR_STDCALL VSendMail2(const char* server, BatchSendRecord* record);
VEXOR_API int VEXOR_STDCALL SendMail2(com::BSTR* server, BatchSendBstrRecord* record,
                                      BatchBstrCallback* callback);
VEXOR_API com::BSTR VEXOR_STDCALL SendMailEx(com::BSTR* logFile, com::BSTR* server, com::BSTR* to,
                                             com::BSTR* from, com::BSTR* subject, com::BSTR* body,
                                             com::BSTR* attachments);
}
