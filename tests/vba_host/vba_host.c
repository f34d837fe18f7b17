/* A 64-bit host built from the declarations of vexor.bas (bas_signatures.h,
 * made from it at build time): loads Vexor.dll as 64-bit Office does and
 * calls every declared entry point through exactly those signatures, then
 * the exported classes from code of the platform's own C++ ABI
 * (vba_host_classes.cpp). Prints what failed; exits 0 when nothing did. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "bas_signatures.h"
#include "vexor.h"

/* VBA lays its Types out as C does: the same offsets as vexor.h's records. */
_Static_assert(offsetof(bas_VexorStringArray, Items) == offsetof(VexorStringArray, items), "items");
/* The sizes are compared as well as the offsets, since they also cover the last member and the
   padding after it. A 4-byte Long declared where the C record has an 8-byte pointer would move the
   members behind it and stop the build here. */
_Static_assert(sizeof(bas_VexorStringArray) == sizeof(VexorStringArray), "string array");
_Static_assert(offsetof(bas_VexorBatchSendRecord, LineText) == offsetof(VexorBatchSendRecord, line), "line");
_Static_assert(offsetof(bas_VexorBatchSendRecord, Result) == offsetof(VexorBatchSendRecord, result), "result");
_Static_assert(offsetof(bas_VexorBatchSendRecord, Callback) == offsetof(VexorBatchSendRecord, callback), "cb");
_Static_assert(sizeof(bas_VexorBatchSendRecord) == sizeof(VexorBatchSendRecord), "record");
_Static_assert(sizeof(bas_VexorBatchSendBstrRecord) == sizeof(VexorBatchSendBstrRecord), "BSTR record");

int ClassChecks(void); /* vba_host_classes.cpp: the number of failed checks */

/* Failed checks so far. After the entry points are looked up main stops if it is not 0; at the end
   it decides the exit code. */
static int failures = 0;
static HMODULE library;

/* Only records a failure and goes on, so one run reports every check that fails. */
static void Expect(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* Needs library to be loaded. A missing name is counted and null is returned; main checks the
   count before it calls through any of the pointers. */
static FARPROC Entry(const char* name) {
  FARPROC entry = GetProcAddress(library, name);
  Expect(entry != NULL, name);
  return entry;
}
/* Declares a local variable with the entry point's own name. Inside main it hides the prototype
   from vexor.h, so each call goes through the address found in the DLL with the signature taken
   from vexor.bas. */
#define DECLARED(name) bas_##name name = (bas_##name)(void*)Entry(bas_##name##_export);

/* VBA's ByRef String: a BSTR of ANSI bytes. */
static BSTR Ansi(const char* text) { return SysAllocStringByteLen(text, (UINT)strlen(text)); }

/* Takes over text and frees it whether or not it matches, so a call's result can be passed
   straight in. Comparing the byte length first also catches extra bytes after a matching start. */
static int AnsiIs(BSTR text, const char* want) {
  int ok = text != NULL && SysStringByteLen(text) == strlen(want) && memcmp(text, want, strlen(want)) == 0;
  SysFreeString(text);
  return ok;
}

/* A String Variant with the UTF-16 form of the ASCII text want. */
static int TextVariantIs(VARIANT* value, const char* want) {
  /* SysStringLen counts 16-bit units, which tells UTF-16 from ANSI bytes: "Invalid NAME field" has
     18 units as UTF-16, but its 18 ANSI bytes would count as 9. A null BSTR fails even when the
     text wanted is empty. */
  int ok = V_VT(value) == VT_BSTR && V_BSTR(value) != NULL && SysStringLen(V_BSTR(value)) == strlen(want);
  for (size_t i = 0; ok && want[i] != '\0'; ++i) ok = V_BSTR(value)[i] == (unsigned char)want[i];
  VariantClear(value);
  return ok;
}

/* A Variant array of Strings whose item index starts with prefix. */
static int ArrayItemStarts(VARIANT* value, long index, const char* prefix) {
  /* Both element types are accepted. The value is cleared before the return, so the caller may
     assign to it again. */
  int ok = V_VT(value) == (VT_ARRAY | VT_VARIANT) || V_VT(value) == (VT_ARRAY | VT_BSTR);
  if (ok) {
    /* Starting at -1 makes a failed call look like an empty array. The bound is inclusive: an
       array of one item gives 0, and index 0 passes. */
    LONG upper = -1;
    SafeArrayGetUBound(V_ARRAY(value), 1, &upper);
    ok = upper >= index;
  }
  if (ok) {
    WCHAR text[256] = {0};
    /* SafeArrayGetElement writes whatever the element type is, so the variable must match it: a
       Variant written into a BSTR variable would run past its end. What it writes is a copy, which
       is freed here. */
    if (V_VT(value) == (VT_ARRAY | VT_BSTR)) {
      BSTR item = NULL;
      SafeArrayGetElement(V_ARRAY(value), &index, &item);
      if (item != NULL) lstrcpynW(text, item, 256);
      SysFreeString(item);
    } else {
      VARIANT item;
      VariantInit(&item);
      SafeArrayGetElement(V_ARRAY(value), &index, &item);
      if (V_VT(&item) == VT_BSTR) lstrcpynW(text, V_BSTR(&item), 256);
      VariantClear(&item);
    }
    /* The buffer started as zeros, so an item that is missing, not a string or shorter than the
       prefix meets a zero and fails the comparison. */
    for (size_t i = 0; ok && prefix[i] != '\0'; ++i) ok = text[i] == (unsigned char)prefix[i];
  }
  VariantClear(value);
  return ok;
}

static void WriteText(const char* path, const char* text) {
  /* Binary mode keeps each CR LF as written; text mode would turn the LF into another CR LF. */
  FILE* f = fopen(path, "wb");
  if (f != NULL) {
    fputs(text, f);
    fclose(f);
  }
}

int main(void) {
  char folder[MAX_PATH], mail[MAX_PATH], out[MAX_PATH];
  GetModuleFileNameA(NULL, folder, MAX_PATH);
  *strrchr(folder, '\\') = '\0';
  /* "\Vexor.dll" and its ending null take 11 bytes, which fit in the 16 added to the longest
     folder. */
  char dll[MAX_PATH + 16];
  snprintf(dll, sizeof dll, "%s\\Vexor.dll", folder);
  library = LoadLibraryA(dll);
  if (library == NULL) {
    printf("FAILED: cannot load %s\n", dll);
    return 1;
  }
  BAS_DECLARES(DECLARED)
  if (failures != 0) return 1;

  /* A folder of its own with one saved mail. */
  GetTempPathA(MAX_PATH, out);
  /* GetTempPathA ends its result with a backslash, so none is added before the name. The process
     id keeps runs side by side apart. */
  snprintf(folder, sizeof folder, "%svexor-vba-%lu", out, (unsigned long)GetCurrentProcessId());
  CreateDirectoryA(folder, NULL);
  snprintf(mail, sizeof mail, "%s\\mail.txt", folder);
  WriteText(mail, "From: a@example.org\r\nSubject: hello\r\nDate: Mon, 4 Jan 2027 10:00:00 +0900\r\n\r\nbody\r\n");
  /* The buffer held the temporary folder until now; from here it is the mail's folder with a final
     backslash, where VMIME and ReadMail are told to put files. */
  snprintf(out, sizeof out, "%s\\", folder);

  Expect(strcmp((const char*)VexorVersion(), "VEXOR.DLL = Dec 17 2000") == 0, "VexorVersion");
  /* The refused name comes first, so the accepted call leaves the host charset at Shift_JIS for
     what follows. */
  Expect(VexorSetHostCharset("EBCDIC") == 0 && VexorSetHostCharset("Shift_JIS") == 1, "VexorSetHostCharset");
  Expect(VexorSetTrace(0, 0, NULL) == 1, "VexorSetTrace");
  VFtpSetProgress(0, 0);

  char text[64];
  /* Five bytes make two groups of four characters, the second filled up with one =, hence 8. */
  Expect(VBase64(0, "Hello", 5, text, sizeof text) == 8 && strcmp(text, "SGVsbG8=") == 0, "VBase64");
  BSTR in = Ansi("SGVsbG8=");
  int32_t mode = 1;
  Expect(AnsiIs(Base64(&in, &mode), "Hello"), "Base64");
  SysFreeString(in);

  char error[VEXOR_SEND_ERROR_SIZE];
  /* The sending and receiving calls from here on get arguments that are refused, so the texts
     expected do not depend on a server answering. */
  Expect(VSendMail("", "a@x", "f@x", "", "", "", error) == 0 && strcmp(error, "BAD Server or TO field") == 0,
         "VSendMail");
  bas_VexorBatchSendRecord record;
  /* Members not set below stay null. The pointers travel as integers, as LongPtr does in VBA. */
  memset(&record, 0, sizeof record);
  record.ErrorText = (intptr_t)error;
  record.ControlFile = (intptr_t) "no-such-control-file.txt";
  Expect(VSendMail2("127.0.0.1:1", &record) == 0 && strncmp(error, "cannot open control file", 24) == 0,
         "VSendMail2");
  BSTR empty = Ansi(""), to = Ansi("nobody"), log = Ansi("log.txt"), server = Ansi("127.0.0.1");
  Expect(AnsiIs(SendMail(&empty, &empty, &empty, &empty, &empty, &empty), "BAD Server or TO field"), "SendMail");
  bas_VexorBatchSendBstrRecord bstrRecord;
  memset(&bstrRecord, 0, sizeof bstrRecord);
  intptr_t callback = 0;
  Expect(SendMail2(NULL, &bstrRecord, &callback) == -1, "SendMail2");
  Expect(AnsiIs(SendMailEx(&log, &server, &to, &to, &empty, &empty, &empty), "To field invalid"), "SendMailEx");

  bas_VexorStringArray items;
  memset(&items, 0, sizeof items);
  char pop3Error[VEXOR_POP3_ERROR_SIZE];
  Expect(VPOP3(NULL, "u", "p", "STAT", NULL, &items, pop3Error) == 0 && strcmp(pop3Error, "Invalid Server field") == 0,
         "VPOP3");
  Expect(VIMAP(NULL, "u", "p", "", "STAT", NULL, &items, pop3Error) == 0 &&
             strcmp(pop3Error, "Invalid Server field") == 0,
         "VIMAP");
  VARIANT v = RcvMail(&server, &empty, &empty, &empty, &empty);
  /* TextVariantIs clears v, so the next call can assign to it without losing a string. */
  Expect(TextVariantIs(&v, "Invalid NAME field"), "RcvMail");
  /* An address above 4 GiB travels whole, as LongPtr does. */
  callback = (intptr_t)&Expect;
  /* The upper half of the pointer must not be zero for the argument to need all 64 bits. */
  Expect(((uintptr_t)callback >> 32) != 0, "the host's code lies above 4 GiB");
  BSTR user = Ansi("u");
  v = RcvMail2(&server, &user, &empty, &empty, &empty, &callback);
  Expect(TextVariantIs(&v, "Invalid PASSWORD field"), "RcvMail2");
  v = RcvImap(&server, &user, &empty, &empty, &empty, &empty, &callback);
  Expect(TextVariantIs(&v, "Invalid PASSWORD field"), "RcvImap");
  SysFreeString(user);

  /* oauthError starts with a text that OAuthToken must replace through the ByRef argument. AnsiIs
     then frees the new string, so it is not among those freed below. */
  BSTR oauthName = Ansi("acct"), oauthSettings = Ansi("client-secret s"), oauthError = Ansi("old");
  v = OAuthAccount(&oauthName, &oauthSettings);
  /* The refused settings define no account, which is why the calls after this one report acct as
     not defined. */
  Expect(TextVariantIs(&v, "OAuth setting missing: client-id"), "OAuthAccount");
  v = OAuthToken(&oauthName, &oauthError);
  Expect(TextVariantIs(&v, "") && AnsiIs(oauthError, "OAuth account acct not defined"), "OAuthToken");
  SysFreeString(oauthName), SysFreeString(oauthSettings);
  char oauthText[VEXOR_POP3_ERROR_SIZE], token[64];
  Expect(VexorOAuthAccount("acct", "client-id a", oauthText) == 0 &&
             strcmp(oauthText, "OAuth setting missing: issuer or token-url") == 0,
         "VexorOAuthAccount");
  Expect(VexorOAuthToken("acct", token, sizeof token, oauthText) == 0 &&
             strcmp(oauthText, "OAuth account acct not defined") == 0,
         "VexorOAuthToken");
  /* The missing callback is reported first, although the account is not defined either. */
  Expect(VexorOAuthDevice("acct", 0, oauthText) == 0 && strcmp(oauthText, "OAuth device login needs a callback") == 0,
         "VexorOAuthDevice");
  Expect(VexorOAuthLogout("acct", oauthText) == 0 && strcmp(oauthText, "OAuth account acct not defined") == 0,
         "VexorOAuthLogout");

  char mimeError[VEXOR_MIME_ERROR_SIZE];
  int n = VMIME("HEAD", mail, out, &items, mimeError);
  Expect(n > 0 && items.Count == n && items.Items[0] != 0, "VMIME");
  /* Returns the number of items freed, which must be what VMIME put into the same record. */
  Expect(VFreeArray(&items) == n, "VFreeArray");
  BSTR file = Ansi(mail), selector = Ansi("Subject:nofile:"), where = Ansi(out);
  v = ReadMail(&file, &selector, &where);
  Expect(ArrayItemStarts(&v, 0, "Subject: hello"), "ReadMail");
  int32_t count = 0;
  intptr_t names = VSortMail(&count, folder, "Date:", 0, "", 0);
  Expect(count == 1 && names != 0 && strcmp(((char**)names)[0], "mail.txt") == 0, "VSortMail");
  if (names != 0) {
    /* The name is freed before the array that holds its pointer. */
    GlobalFree(((char**)names)[0]);
    GlobalFree((HGLOBAL)names);
  }
  BSTR sortFolder = Ansi(folder), key = Ansi("Date:");
  /* Removing the selected mail leaves the folder empty, which RemoveDirectoryA needs. This must
     therefore stay the last call that uses mail.txt. */
  int32_t flags = 0, remove = 1;
  v = SortMail(&sortFolder, &key, &flags, &empty, &remove);
  Expect(ArrayItemStarts(&v, 0, "mail.txt"), "SortMail");
  BSTR hangUp = DialHangUp();
  /* Only the presence of a string is checked, not what it says. */
  Expect(hangUp != NULL, "DialHangUp");
  SysFreeString(hangUp);
  SysFreeString(empty), SysFreeString(to), SysFreeString(log), SysFreeString(server), SysFreeString(file);
  SysFreeString(selector), SysFreeString(where), SysFreeString(sortFolder), SysFreeString(key);
  RemoveDirectoryA(folder);

  /* The class checks keep a count of their own, which is added so that either part can make the
     run fail. */
  failures += ClassChecks();
  if (failures == 0) printf("vexor.bas from a 64-bit host: every declared entry point and both classes as declared\n");
  return failures == 0 ? 0 : 1;
}
