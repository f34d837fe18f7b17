/* Calls every entry point of vexor.h from C through the shared library. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "vexor.h"

#if defined(_WIN32) && !defined(_WIN64)
/* The records' offsets are the ones a 32-bit host lays out. */
_Static_assert(offsetof(VexorBatchSendRecord, line) == 28, "line");
_Static_assert(offsetof(VexorBatchSendRecord, sleepMs) == 36, "sleepMs");
_Static_assert(offsetof(VexorBatchSendRecord, result) == 48, "result");
/* In the 32-bit layout callback takes the last four bytes of the 56, so the record ends without
   padding; a field added or widened before it moves both numbers. */
_Static_assert(offsetof(VexorBatchSendRecord, callback) == 52, "callback");
_Static_assert(sizeof(VexorBatchSendRecord) == 56, "record size");
_Static_assert(sizeof(VexorBatchSendBstrRecord) == 52, "BSTR record size");
#elif defined(_WIN64)
/* And the ones vexor.h gives for a 64-bit host. */
_Static_assert(offsetof(VexorStringArray, items) == 8, "items");
_Static_assert(offsetof(VexorBatchSendRecord, line) == 56, "line");
_Static_assert(offsetof(VexorBatchSendRecord, reserved) == 64, "reserved");
/* Eight bytes remain from offset 88 to the end of the 96-byte record. */
_Static_assert(offsetof(VexorBatchSendRecord, callback) == 88, "callback");
_Static_assert(sizeof(VexorBatchSendRecord) == 96, "record size");
_Static_assert(sizeof(VexorBatchSendBstrRecord) == 88, "BSTR record size");
_Static_assert(sizeof(VexorCallbackNumber) == 8, "callback number");
#endif

/* Counts failed checks; main turns it into the exit status. */
static int failures = 0;

/* Reports and counts a failure without stopping, so the later checks still run. */
static void Expect(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* A VT_BSTR VARIANT holding the UTF-16 form of the ASCII text want. */
static int WideTextIs(VexorVariant* value, const char* want) {
#if defined(_WIN32)
  const unsigned short* text = (const unsigned short*)V_BSTR(value);
  int ok = V_VT(value) == VT_BSTR;
#else
  const unsigned short* text = (const unsigned short*)value->value.bstrVal;
  int ok = value->vt == 8;
#endif
  size_t i;
  /* The pointer above was read from the union before the type was known, so it must not be
     followed until this test has passed. */
  if (!ok || text == NULL) return 0;
  for (i = 0; want[i] != '\0'; ++i) {
    /* The cast keeps a char from being sign-extended. A shorter text differs at its own zero unit,
       so the loop never reads past its end. */
    if (text[i] != (unsigned char)want[i]) return 0;
  }
  /* Refuses a longer text that merely begins with want. */
  return text[i] == 0;
}

/* Takes ownership of text and frees it, so a call's result can be passed straight in. Lengths are
   compared first, in bytes, which keeps memcmp within both strings. */
static int TextIs(VexorBstr text, const char* want) {
  unsigned n = SysStringByteLen(text);
  int ok = n == strlen(want) && memcmp(text, want, n) == 0;
  SysFreeString(text);
  return ok;
}

int main(void) {
  char out[64];
  Expect(strcmp(VexorVersion(), "VEXOR.DLL = Dec 17 2000") == 0, "VexorVersion");
  Expect(VexorSetHostCharset("EBCDIC") == 0 && VexorSetHostCharset("shift_jis") == 1, "VexorSetHostCharset");
  /* Five bytes make one group of three and one of two, hence eight characters with a single '='. */
  Expect(VBase64(0, "Hello", 5, out, sizeof out) == 8 && strcmp(out, "SGVsbG8=") == 0, "VBase64 encode");

  VexorBstr in = SysAllocStringByteLen("SGVsbG8=", 8);
  int32_t mode = 1;
  Expect(TextIs(Base64(&in, &mode), "Hello"), "Base64 decode");
  /* The input stays the caller's to free; TextIs has freed only the returned string. */
  SysFreeString(in);

  Expect(VSendMail("", "a@x", "f@x", NULL, NULL, NULL, out) == 0 && strcmp(out, "BAD Server or TO field") == 0,
         "VSendMail checks");
  Expect(TextIs(SendMail(NULL, NULL, NULL, NULL, NULL, NULL), "BAD Server or TO field"), "SendMail");

  VexorBatchSendRecord record;
  memset(&record, 0, sizeof record);
  /* The error text lands in out, which the check below reads; the fields not set here stay zero
     from the memset. */
  record.error = out;
  record.controlFile = "no-such-control-file.txt";
  /* 24 is the length of the expected prefix, so whatever follows it in the message is not
     compared. */
  Expect(VSendMail2("127.0.0.1:1", &record) == 0 && strncmp(out, "cannot open control file", 24) == 0,
         "VSendMail2");

  VexorBatchSendBstrRecord bstrRecord;
  memset(&bstrRecord, 0, sizeof bstrRecord);
  Expect(SendMail2(NULL, &bstrRecord, NULL) == -1, "SendMail2");

  VexorBstr log = SysAllocStringByteLen("log.txt", 7);
  VexorBstr server = SysAllocStringByteLen("s", 1);
  VexorBstr to = SysAllocStringByteLen("nobody", 6);
  /* One BSTR serves as two arguments, so it is freed once below. */
  Expect(TextIs(SendMailEx(&log, &server, &to, &to, NULL, NULL, NULL), "To field invalid"), "SendMailEx");
  SysFreeString(log);
  SysFreeString(server);
  SysFreeString(to);

  VexorStringArray array;
  memset(&array, 0, sizeof array);
  char pop3Error[VEXOR_POP3_ERROR_SIZE];
  char user[] = "u", password[] = "p", command[] = "STAT";
  Expect(VPOP3(NULL, user, password, command, NULL, (int*)&array, pop3Error) == 0 &&
             strcmp(pop3Error, "Invalid Server field") == 0,
         "VPOP3 checks");

  VexorBstr popServer = SysAllocStringByteLen("127.0.0.1", 9);
  VexorVariant result = RcvMail(&popServer, NULL, NULL, NULL, NULL);
  Expect(WideTextIs(&result, "Invalid NAME field"), "RcvMail");
  /* WideTextIs only reads the VARIANT, so it is cleared here, before the next call's result
     overwrites it and its string is lost. */
  VariantClear(&result);
  VexorCallbackNumber callback = 0;
  result = RcvMail2(&popServer, NULL, NULL, NULL, NULL, &callback);
  Expect(WideTextIs(&result, "Invalid NAME field"), "RcvMail2");
  VariantClear(&result);
  SysFreeString(popServer);

  if (failures == 0) printf("vexor.h from C: every entry point called as declared\n");
  return failures == 0 ? 0 : 1;
}
