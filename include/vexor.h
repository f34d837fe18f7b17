/* Vexor: mail and file-transfer engine. The public C interface for host
 * programs, usable from C and C++ on 32-bit and 64-bit Windows (Vexor.dll,
 * one build for each) and on Linux (libvexor.so). Host text is Shift_JIS on
 * all of them unless the host chooses UTF-8 (VexorSetHostCharset). Strings the library hands
 * back are released through the library (VFreeArray, SysFreeString,
 * VariantClear), never with the host's own allocator.
 * Mail text in other charsets (UTF-8, ISO-8859-x, Windows-125x, GB2312, GBK,
 * Big5, EUC-KR, KOI8-R ...) reaches the host as host text: in Shift_JIS
 * a character that Shift_JIS lacks becomes '?' (no look-alike is put in its
 * place); in UTF-8 every character arrives. A charset the system cannot
 * convert is handed over in its own bytes.
 *
 * Threads: every entry point runs on the caller's thread and keeps nothing
 * between calls, so calls may run at the same time on different threads,
 * each with its own buffers, arrays and VSocket objects. A VSocket belongs
 * to the thread that connected it: all its calls stay on that thread. The
 * FTP progress function (VFtpSetProgress) is set per thread; the trace
 * (VexorSetTrace) is one for the process and may be set from any thread.
 * Calls that wait (connect, send, receive) run the thread's message loop on
 * Windows, so the host's window procedures may run inside them.
 *
 * Buffers the caller passes: error texts need VEXOR_SEND_ERROR_SIZE (81)
 * bytes for the send calls, VEXOR_POP3_ERROR_SIZE (80) for VPOP3 and
 * VEXOR_MIME_ERROR_SIZE (32) for VMIME; VBase64 writes at most outSize
 * bytes, its NUL included; a VexorStringArray holds at most 256 items.
 * Link with -lvexor (pkg-config vexor, or find_package(vexor) and the
 * target vexor::vexor); see vexor(3). */
#ifndef VEXOR_H
#define VEXOR_H

/* 64-bit Windows: the same names without stdcall decorations (VSendMail2
 * is "VSendMail2", not "_VSendMail2@8"); every address the interface
 * carries is 8 bytes wide there: the items of a VexorStringArray (at offset
 * 8), the pointers of VexorBatchSendRecord (the numbers from offset 64, the
 * callback at 88, 96 bytes), VexorCallbackNumber and the decimal address
 * after the TAB in the user text of VPOP3 and VIMAP.
 * The classes VCStr and VSocket, which hosts built with the platform's own
 * C++ compiler allocate themselves, are exported under that compiler's
 * member names for each target. Their layouts:
 *   VCStr    32-bit: data 0, rest 4, capacity 8, length 12; 16 bytes.
 *            x64:    data 0, rest 8, capacity 16, length 20; 24 bytes.
 *   VSocket  32-bit: 1344 bytes; x64: 1384 bytes. The address (16 bytes) at
 *            0 and the socket handle at 16 hold on both; from there on the
 *            handles (sock, window, lookupHandle, logFile: 8 bytes) and the
 *            two VCStr grow, and every later field moves: on x64 window 24,
 *            lookupHandle 32, abortState 40, lastMessage 44, lastParam 48,
 *            phase 52, lastError 56, timeoutMs 60, sendPending 64,
 *            sendOffset 88, received 96, readPos 120, closed 124,
 *            connected 128, ftpLineCount 132, ftpType 136, ftpOpen 140,
 *            ftpCode 144, replyText 148, hostName 1172, port 1236,
 *            ftpUser 1240, ftpPassword 1304, logFile 1368, passive 1376.
 *   Open, GetSocket and the socket parameters take the 8-byte SOCKET of
 *   x64, and Event takes WPARAM and LPARAM (8 bytes). */

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#include <oleauto.h>
#define VEXOR_IMPORT __declspec(dllimport)
#define VEXOR_PLAIN __cdecl
#define VEXOR_SCRIPT __stdcall
/* Vexor.dll exports its stdcall functions under their plain names; with
 * GCC or Clang the declarations below link to those names through
 * Vexor.lib as they stand. */
#if defined(__GNUC__)
#define VEXOR_EXPORT_NAME(name) __asm__(name)
#endif
typedef BSTR VexorBstr;
typedef VARIANT VexorVariant;
#else
#define VEXOR_IMPORT
#define VEXOR_PLAIN
#define VEXOR_SCRIPT
#ifdef __cplusplus
typedef char16_t VexorOleChar;
#else
typedef uint16_t VexorOleChar;
#endif
/* A BSTR: UTF-16 units behind a 32-bit byte length, ending in a 16-bit NUL. */
typedef VexorOleChar* VexorBstr;
/* The VARIANT of 64-bit Windows: vt at 0, the value at 8, 24 bytes. */
typedef struct VexorVariant {
  uint16_t vt;
  uint16_t reserved1, reserved2, reserved3;
  union {
    int32_t lVal;
    VexorBstr bstrVal;
    struct VexorSafeArray* parray;
    struct { void* record; void* recordInfo; } record;
  } value;
} VexorVariant;
typedef struct VexorSafeArrayBound { uint32_t cElements; int32_t lLbound; } VexorSafeArrayBound;
typedef struct VexorSafeArray {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  VexorSafeArrayBound rgsabound[1];
} VexorSafeArray;
#endif
#ifndef VEXOR_EXPORT_NAME
#define VEXOR_EXPORT_NAME(name)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The counted string array the plain entry points fill: count strings at
 * items[0..count-1], released with VFreeArray. Zero it before the call. */
typedef struct VexorStringArray {
  int32_t count;
  char* items[256];
} VexorStringArray;

/* Releases items 0..count-1 of a counted string array and returns count; a
 * count outside 0..256 is returned and nothing is released. */
VEXOR_IMPORT int VEXOR_PLAIN VFreeArray(int* array);

/* The version text "VEXOR.DLL = Dec 17 2000", owned by the library. */
VEXOR_IMPORT const char* VEXOR_PLAIN VexorVersion(void);

/* Chooses the host text of every call, process-wide: "Shift_JIS" (the
 * default) or "UTF-8", any case. Returns 1, or 0 for another name (nothing
 * changes). Call it before the other calls; the environment variable
 * VEXOR_HOST_CHARSET sets the same when the library loads. */
VEXOR_IMPORT int VEXOR_PLAIN VexorSetHostCharset(const char* charset);

/* Hangs up the active dial-up connections; returns the outcome text as a
 * byte-length BSTR the caller frees with SysFreeString. */
VEXOR_IMPORT VexorBstr VEXOR_SCRIPT DialHangUp(void) VEXOR_EXPORT_NAME("DialHangUp");

/* ---- the conversation trace ------------------------------------------- */

/* Directions of a traced line. */
#define VEXOR_TRACE_SENT '>'
#define VEXOR_TRACE_RECEIVED '<'
#define VEXOR_TRACE_NOTE '*'
/* Called with one line of a conversation (SMTP, POP3, FTP control), without
 * its line end: sent, received, or a note of the library's own. Passwords,
 * AUTH answers and tokens come as "<secret>"; of a message body only the
 * first lines come, then a note with its size. Called on the thread that
 * talks, one call at a time; it must not call VexorSetTrace. */
typedef void(VEXOR_PLAIN* VexorTraceFunction)(void* context, int direction, const char* line);
/* Traces every conversation of the process: to function (with context),
 * else appended to the file named (each line as "hh:mm:ss.mmm > text"; the
 * name is host text as every path), else (both null) no more. The file is
 * never reached through a link: an existing one must be a regular file of
 * the caller's, with one name, that no one else may write; a missing one is
 * made readable and writable by its owner only. 1 on success, 0 when the
 * file cannot be opened or is refused (the trace is then unchanged). */
VEXOR_IMPORT int VEXOR_PLAIN VexorSetTrace(VexorTraceFunction function, void* context, const char* file);
/* Why the calling thread's last VexorSetTrace returned 0 ("the trace file
 * F is a symbolic link"), host text owned by the library until that
 * thread's next VexorSetTrace; empty after a success. */
VEXOR_IMPORT const char* VEXOR_PLAIN VexorTraceError(void);

/* ---- sending mail and Base64 ------------------------------------------ */

/* Room every send error buffer needs: at most 80 characters and a NUL. */
#define VEXOR_SEND_ERROR_SIZE 81

struct VexorBatchSendRecord;
/* Called by VSendMail2 before (callPhase 0) and after (callPhase 1) every
 * message with the record; a non-zero return stops the batch. On Windows it
 * is a stdcall function, as scripting hosts hand them out. */
typedef int32_t(VEXOR_SCRIPT* VexorBatchCallback)(struct VexorBatchSendRecord* record);

/* The parameter record of VSendMail2, filled by the caller. On Windows every
 * field is 4 bytes wide (offsets 0, 4, ... 52); on Linux the fields keep this
 * order with natural alignment. */
typedef struct VexorBatchSendRecord {
  char* to;            /* TO field; used only with a callback */
  char* from;          /* FROM field, optionally TAB and a login */
  char* subject;       /* or null */
  char* body;          /* or null */
  char* attachments;   /* TAB-separated list, or null */
  char* error;         /* at least 81 bytes; the text of a failed send */
  char* controlFile;   /* one line a message: its TO field without a callback */
  char* line;          /* out: the control-file line being sent; "" after the call */
  int32_t reserved;
  int32_t sleepMs;       /* pause after each connection */
  int32_t perConnection; /* messages a connection; 0 or less means no limit */
  int32_t callPhase;     /* out: 0 before a message, 1 after it */
  int32_t result;        /* out: 1 or 0 for the last message, then the count */
  VexorBatchCallback callback; /* or null */
} VexorBatchSendRecord;

/* The record of SendMail2: the same fields up to result, texts as BSTRs.
 * The library turns the texts into UTF-16 while the callback runs and back
 * into ANSI bytes before it returns; error and line stay UTF-16. */
typedef struct VexorBatchSendBstrRecord {
  VexorBstr to, from, subject, body, attachments, error, controlFile, line;
  int32_t reserved;
  int32_t sleepMs;
  int32_t perConnection;
  int32_t callPhase;
  int32_t result;
} VexorBatchSendBstrRecord;
typedef int32_t(VEXOR_SCRIPT* VexorBatchBstrCallback)(VexorBatchSendBstrRecord* record);

/* Sends one message over SMTP: 1 sent, 0 failed with the reason in error (81 bytes).
 * server: [HELO name/]host[:port[:timeout[:tls]]], each ':' may be a TAB. An
 * IPv6 host goes in brackets ("[2001:db8::1]:587", "[::1]:465::tls"), or bare
 * before TAB separators; a name is looked up in both families and its
 * addresses are tried in the system's order while connections fail. The
 * TLS field "tls" speaks TLS from the first byte (port 465), "starttls" sends
 * STARTTLS after EHLO and fails when the server does not take it; an empty
 * timeout before it keeps 120 s ("smtp.example.org:465::tls"). A server text
 * of 512 or more characters fails with "Invalid Server field". Certificates
 * are always checked against the system's roots and the host name (RFC 6125:
 * a wildcard only as the leftmost label, an address only against the
 * certificate's IP entries); the environment variable VEXOR_CA_FILE may
 * name a further trusted PEM file. TLS 1.2 or later. A TLS failure closes
 * the connection: a batch (VSendMail2, SendMail2) connects again, with TLS,
 * for its next line, and nothing goes out in the clear after the failure.
 * The login after the TAB of from is user:password[TAB type], type "login"
 * (default), "cram-md5", "plain", "xoauth2" or "oauthbearer" (the password
 * is then the OAuth 2.0 access token, or "@NAME" for a token of the OAuth
 * account NAME, renewed once when the server calls it invalid; with an
 * empty user the account's user setting).
 * The TO item ">#utf8" (any case) sends the message as UTF-8 instead of
 * ISO-2022-JP: subject and names as UTF-8 encoded words, addresses in UTF-8,
 * a UTF-8 text part in quoted-printable or Base64, whichever is shorter. An
 * address beyond ASCII then uses SMTPUTF8 (RFC 6531) and fails with "server
 * offers no SMTPUTF8 for an address beyond ASCII" where the server lacks it.
 * Without it, IBM extension characters of code page 932 go out as their
 * NEC-row equals, user-defined characters as '?'. */
VEXOR_IMPORT int VEXOR_PLAIN VSendMail(const char* server, const char* to, const char* from,
                                       const char* subject, const char* body,
                                       const char* attachments, char* error);

/* VSendMail for scripting hosts: returns the error text, empty on success (caller frees). */
VEXOR_IMPORT VexorBstr VEXOR_SCRIPT SendMail(VexorBstr* server, VexorBstr* to, VexorBstr* from,
                                             VexorBstr* subject, VexorBstr* body,
                                             VexorBstr* attachments) VEXOR_EXPORT_NAME("SendMail");

/* Sends one message per control-file line, perConnection a connection: the number sent. */
#if defined(_WIN64)
VEXOR_IMPORT int VEXOR_SCRIPT VSendMail2(const char* server, VexorBatchSendRecord* record)
    VEXOR_EXPORT_NAME("VSendMail2");
#else
VEXOR_IMPORT int VEXOR_SCRIPT VSendMail2(const char* server, VexorBatchSendRecord* record)
    VEXOR_EXPORT_NAME("_VSendMail2@8");
#endif

/* VSendMail2 for scripting hosts: the number sent, -1 or -2 when it cannot start. */
VEXOR_IMPORT int VEXOR_SCRIPT SendMail2(VexorBstr* server, VexorBatchSendBstrRecord* record,
                                        VexorBatchBstrCallback* callback) VEXOR_EXPORT_NAME("SendMail2");

/* Hands one message to the background sender (Tarvik.exe, tarvik), which logs to logFile. */
VEXOR_IMPORT VexorBstr VEXOR_SCRIPT SendMailEx(VexorBstr* logFile, VexorBstr* server,
                                               VexorBstr* to, VexorBstr* from,
                                               VexorBstr* subject, VexorBstr* body,
                                               VexorBstr* attachments) VEXOR_EXPORT_NAME("SendMailEx");

/* Mode 0 encodes, 1 decodes Base64, 2 makes, 3 decodes encoded words, into
 * out (outSize bytes, never more, NUL included): the length of the text in
 * out; 0 when inLen is 0, the mode is unknown or the text does not fit (for
 * mode 1 a negative value when the bytes do not fit). */
VEXOR_IMPORT int VEXOR_PLAIN VBase64(int mode, const char* in, int inLen, char* out, int outSize);

/* VBase64 for scripting hosts: the result as a BSTR of bytes the caller frees. */
VEXOR_IMPORT VexorBstr VEXOR_SCRIPT Base64(VexorBstr* text, int32_t* mode) VEXOR_EXPORT_NAME("Base64");

/* ---- reading saved mail ---------------------------------------------- */

/* Room every VMIME error buffer needs: its texts are short fixed ones. */
#define VEXOR_MIME_ERROR_SIZE 32

/* Decodes a saved mail file (GET, GETNOF, HEAD, QUICK1, QUICK2) into result
 * items and files in folder: the count, 0 with the reason in error
 * (VEXOR_MIME_ERROR_SIZE bytes); empty error with 0 items is an empty file
 * listing, not a failure. Release the items with VFreeArray. */
VEXOR_IMPORT int VEXOR_PLAIN VMIME(const char* command, const char* name, const char* folder,
                                   VexorStringArray* result, char* error);

/* VMIME for scripting hosts: the items named in selector ("Subject:From:", a
 * missing one as its name; "nobody:" headers only, "nofile:" no files
 * written; empty selects all), then the body and file items, as an array of
 * texts; or a failure text ("invalid file name", VMIME's). */
VEXOR_IMPORT VexorVariant VEXOR_SCRIPT ReadMail(VexorBstr* file, VexorBstr* selector, VexorBstr* folder)
    VEXOR_EXPORT_NAME("ReadMail");

/* ---- sorting saved mail ----------------------------------------------- */

/* flags of VSortMail and SortMail */
#define VEXOR_SORT_DESCENDING 1
#define VEXOR_SORT_WITH_CASE 2

/* The names (not paths) of folder's saved mail files selected by filter
 * ("Subject:=word", "From:!name"; empty selects all) in the order of the
 * items starting with key ("Date:"; empty keeps the folder's order); remove
 * non-zero deletes them once listed. Null with *count 0 when the folder
 * holds none that are selected; null with *count -1 when folder is null or
 * not an existing folder. The host frees every name and the array with
 * GlobalFree (the library's own on Linux). */
VEXOR_IMPORT char** VEXOR_PLAIN VSortMail(int* count, const char* folder, const char* key, unsigned flags,
                                          const char* filter, int remove);

/* VSortMail for scripting hosts: an array of the names, an empty text when
 * nothing is selected, or the text "error not directory". */
VEXOR_IMPORT VexorVariant VEXOR_SCRIPT SortMail(VexorBstr* folder, VexorBstr* key, int32_t* flags,
                                                VexorBstr* filter, int32_t* remove) VEXOR_EXPORT_NAME("SortMail");

#if !defined(_WIN32)
/* Frees a block VSortMail handed out, as GlobalFree does on Windows; returns null. */
VEXOR_IMPORT void* GlobalFree(void* block);
#endif

/* ---- FTP (the client is the VSocket class) ------------------------------ */

/* TLS: the host text given to VSocket::Connect before FtpConnect or
 * FtpConnect2 may end in ":tls" (TLS from the first byte, port 990) or
 * ":starttls" (AUTH TLS after the greeting, before any login), as in
 * "ftp.example.org:starttls". After the login PBSZ 0 and PROT P protect every
 * data connection, which offers the control connection's TLS session again.
 * Certificates are checked as for mail (VEXOR_CA_FILE adds a trusted PEM
 * file); a failed handshake or a refused AUTH TLS fails before the login,
 * with the reason in GetResp, and closes the connection. No command goes
 * out on such a connection without its TLS session (WriteString closes it
 * and returns 10053). A host of 64 or more characters with a TLS word is
 * refused by Connect (10053): its name could not be kept for the checks of
 * the data connections. ReConnect keeps the TLS word.
 * IPv6: the host may be an IPv6 address, bare ("::1") or in brackets
 * ("[::1]:tls"); a name is looked up in both families. Over IPv6 the data
 * connections come by EPSV and EPRT (RFC 2428) instead of PASV and PORT,
 * and the address field of VSocket, which is IPv4's, holds only the port and
 * the family: the IPv6 address is kept by the library beside the object. */

/* Reads from a server are bounded: VSocket::ReadString takes a line of at
 * most 1 MiB (past it -4, and the connection is closed), and one line or
 * one reply may take ten times the time-out in all (then -2, as for a
 * wait). A download whose data connection breaks with an error fails (0)
 * whatever the final reply; a server that sends more than a reply's bound
 * over the control connection during a transfer fails it (0) and the
 * connection is closed. */

/* Called on the transfer's own thread, inside RetrieveFile and SendFile,
 * with the bytes moved so far: 0 as a transfer begins, then after every
 * block. */
typedef void(VEXOR_PLAIN* VexorFtpProgress)(void* context, int64_t bytes);
/* Names the calling thread's progress function (null: none). */
VEXOR_IMPORT void VEXOR_PLAIN VFtpSetProgress(VexorFtpProgress progress, void* context);

/* ---- receiving mail (POP3) --------------------------------------------- */

/* Room every POP3 error buffer needs: at most 79 characters and a NUL. */
#define VEXOR_POP3_ERROR_SIZE 80

/* Called while messages are saved with (message index, bytes received so
 * far for it); non-zero cancels. On Windows it is a stdcall function. Its
 * address travels as a decimal number after a TAB in the user text (or as
 * RcvMail2's number): on Linux the whole 64-bit pointer. */
typedef int32_t(VEXOR_SCRIPT* VexorProgressCallback)(int32_t index, int32_t bytes);

/* One POP3 command (STAT, LIST [n[-m]], SIZE, UIDL, SAVE n[-m], SAVD n[-m],
 * SAVEALL, SAVEALLD, DELE n[-m], DELU id) into array: the item count, 0 with
 * the reason (or "%d message(s) deleted") in error (80 bytes); 0 with an
 * empty error is an empty listing (an empty mailbox or range), not a
 * failure.
 * server: host[:port[:timeout[:tls]]] as for VSendMail: "tls" for TLS from
 * the first byte (port 995), "starttls" for STLS after the greeting, which
 * must succeed. A password beginning "a " or "A " logs in with APOP (with or
 * without the USER/PASS fallback), "p " with AUTH PLAIN, "x " with AUTH
 * XOAUTH2, "o " with AUTH OAUTHBEARER (the rest is then the OAuth 2.0
 * access token, or "@NAME" for a token of the OAuth account NAME): these
 * only where CAPA's SASL line offers the mechanism, a token only inside TLS;
 * else the call fails before the login ("... the server offers this login
 * only after STARTTLS" where STLS is offered).
 * folder ">dir" or "<dir" names saved files by unique id: digits, '.' and
 * lower-case letters as they are, every other byte (upper-case letters
 * too, so ids differing in case never share a file) as 'X' and two
 * hexadecimal digits; DELU takes either form. A saved file holds the
 * message as the server holds it: dot-stuffing undone, its last line end
 * kept. A server that sends more than a message after RETR is out of step:
 * the message stays saved, the connection is closed and nothing more is
 * deleted in that call. RETRs sent ahead (PIPELINING) are checked by the
 * "+OK n octets" of each answer and, before any DELE, by a LIST of the last
 * one; a missing, extra or glued answer closes the connection and nothing
 * is deleted in that call. */
VEXOR_IMPORT int VEXOR_PLAIN VPOP3(const char* server, char* user, char* password, char* command,
                                   const char* folder, int* array, char* error);

/* What VPOP3Each and VIMAPEach hand each item to, with the caller's
 * context: the item as host text (NULL for a message SAVEALL could not
 * save), valid only during the call; a non-zero return stops the call as a
 * progress callback's cancel does ("canceled", nothing deleted). */
typedef int (VEXOR_PLAIN* VexorEachItem)(const char* item, void* context);
/* VPOP3 with each item handed to each instead of an array, and no cap of
 * 255 on SAVEALL, SAVEALLD and SAVE/SAVD ranges: every message is saved
 * in the one login. Returns the number of items handed over. */
VEXOR_IMPORT int VEXOR_PLAIN VPOP3Each(const char* server, char* user, char* password, char* command,
                                       const char* folder, VexorEachItem each, void* context, char* error);

/* VPOP3 for scripting hosts: an array of strings, or the error or status
 * text as a string VARIANT (caller clears it). */
VEXOR_IMPORT VexorVariant VEXOR_SCRIPT RcvMail(VexorBstr* server, VexorBstr* user, VexorBstr* password,
                                               VexorBstr* command, VexorBstr* folder) VEXOR_EXPORT_NAME("RcvMail");
/* RcvMail with a progress callback's address (0 for none): a 32-bit
 * integer on 32-bit Windows, pointer-sized (intptr_t) on 64-bit Windows and
 * on Linux. */
#if defined(_WIN32) && !defined(_WIN64)
typedef int32_t VexorCallbackNumber;
#else
typedef intptr_t VexorCallbackNumber;
#endif
VEXOR_IMPORT VexorVariant VEXOR_SCRIPT RcvMail2(VexorBstr* server, VexorBstr* user, VexorBstr* password,
                                                VexorBstr* command, VexorBstr* folder,
                                                VexorCallbackNumber* callback) VEXOR_EXPORT_NAME("RcvMail2");

/* ---- receiving mail (IMAP) --------------------------------------------- */

/* VPOP3's commands over IMAP, plus FOLDERS (the mailbox names), SAVU id
 * (saves the message of that unique id, whatever its number now: one item)
 * and IDLE n [seconds] (one item: the number of messages once it differs
 * from n, waiting in IDLE at most the seconds and 28 minutes), with VPOP3's
 * folder modes, items, error texts and 80-byte error buffer. mailbox: host
 * text, null or empty for INBOX. server: host[:port[:timeout[:tls]]], port
 * 143 (993 with "tls" from the vexor command); "starttls" must succeed. A
 * password beginning "p " logs in with AUTHENTICATE PLAIN, "x " with
 * XOAUTH2, "o " with OAUTHBEARER (a token, or "@NAME" as for VPOP3), each
 * only where the server offers it and a token only over TLS; any other
 * with LOGIN (neither in the clear where the server says LOGINDISABLED;
 * "the server offers this login only after STARTTLS" where it offers
 * STARTTLS). Unique ids are "UIDVALIDITY.UID". Messages are numbered
 * as at selection and never marked \Seen by listing or saving. Deleting
 * marks \Deleted and removes only those messages (UID EXPUNGE); a server
 * without UIDPLUS keeps them marked, and the count is of those marked. */
VEXOR_IMPORT int VEXOR_PLAIN VIMAP(const char* server, char* user, char* password, const char* mailbox,
                                   char* command, const char* folder, int* array, char* error);
/* VIMAP as VPOP3Each is to VPOP3: items to each, no cap on saving. */
VEXOR_IMPORT int VEXOR_PLAIN VIMAPEach(const char* server, char* user, char* password, const char* mailbox,
                                       char* command, const char* folder, VexorEachItem each, void* context,
                                       char* error);
/* VIMAP for scripting hosts, as RcvMail2 (callback number 0 for none). */
VEXOR_IMPORT VexorVariant VEXOR_SCRIPT RcvImap(VexorBstr* server, VexorBstr* user, VexorBstr* password,
                                               VexorBstr* mailbox, VexorBstr* command, VexorBstr* folder,
                                               VexorCallbackNumber* callback) VEXOR_EXPORT_NAME("RcvImap");

/* ---- OAuth 2.0 accounts and tokens ------------------------------------ */

/* Defines (or replaces) the OAuth account name (letters, digits, '.', '_',
 * '-') for the process from settings, lines of "key value": issuer URL
 * (endpoints from /.well-known/openid-configuration) or token-url and
 * device-url, revocation-url, client-id, client-secret or
 * client-secret-file, key-file (a PEM RSA key for private_key_jwt) with
 * key-id, client-auth basic|post|private-key-jwt|none, scope, resource,
 * grant client-credentials|device, user (the mailbox name of the login),
 * cacert (a further PEM trust file), store (the token store's folder),
 * timeout (seconds per request). URLs are https://, or http:// on a
 * loopback address. 1, or 0 with the reason in error (80 bytes). A
 * password "@NAME" (SMTP "user:@NAME<TAB>xoauth2" or "oauthbearer"; POP3
 * and IMAP "x @NAME" or "o @NAME") logs in with the account's tokens. */
VEXOR_IMPORT int VEXOR_PLAIN VexorOAuthAccount(const char* name, const char* settings, char* error);
/* A current access token of the account into token (size bytes with the
 * NUL): the stored one while it has more than five minutes left, else a
 * new one (by the refresh token, or a client-credentials request), one
 * request at a time per account across threads and processes. 1, or 0
 * with the reason in error (80 bytes): the provider's (invalid_client ...)
 * or "consent needed: run vexor oauth login NAME". */
VEXOR_IMPORT int VEXOR_PLAIN VexorOAuthToken(const char* name, char* token, int size, char* error);
/* Called by VexorOAuthDevice with what the person needs (the complete URI
 * is "" when the provider gave none) and the seconds left: once before the
 * first poll, then again while it waits. Non-zero cancels. */
typedef int32_t(VEXOR_PLAIN* VexorOAuthDeviceCallback)(const char* verification_uri,
                                                        const char* verification_uri_complete,
                                                        const char* user_code, int32_t expires_in);
/* Runs the device authorization grant for the account and stores its
 * tokens. 1, or 0 with the reason in error (80 bytes). */
VEXOR_IMPORT int VEXOR_PLAIN VexorOAuthDevice(const char* name, VexorOAuthDeviceCallback show, char* error);
/* Revokes the account's stored tokens where the provider has a revocation
 * endpoint and forgets them. 1, or 0 with the reason in error (80 bytes). */
VEXOR_IMPORT int VEXOR_PLAIN VexorOAuthLogout(const char* name, char* error);
/* VexorOAuthAccount for scripting hosts: "" as a VT_BSTR, or the reason. */
VEXOR_IMPORT VexorVariant VEXOR_SCRIPT OAuthAccount(VexorBstr* name, VexorBstr* settings) VEXOR_EXPORT_NAME("OAuthAccount");
/* VexorOAuthToken for scripting hosts: the token as a VT_BSTR ("" on
 * failure); *error (ANSI bytes, as the arguments) is freed and replaced by
 * the reason, or "". */
VEXOR_IMPORT VexorVariant VEXOR_SCRIPT OAuthToken(VexorBstr* name, VexorBstr* error) VEXOR_EXPORT_NAME("OAuthToken");

#if !defined(_WIN32)
/* On Linux the library itself provides the BSTR and VARIANT calls a Windows
 * host finds in OLEAUT32, with the same rules. */
VEXOR_IMPORT void SysFreeString(VexorBstr text);
VEXOR_IMPORT unsigned SysStringByteLen(VexorBstr text);
VEXOR_IMPORT unsigned SysStringLen(VexorBstr text);
VEXOR_IMPORT VexorBstr SysAllocStringByteLen(const char* bytes, unsigned length);
VEXOR_IMPORT VexorBstr SysAllocString(const VexorOleChar* text);
VEXOR_IMPORT void VariantInit(VexorVariant* value);
VEXOR_IMPORT int32_t VariantClear(VexorVariant* value);
VEXOR_IMPORT int32_t SafeArrayGetLBound(VexorSafeArray* array, unsigned dim, int32_t* bound);
VEXOR_IMPORT int32_t SafeArrayGetUBound(VexorSafeArray* array, unsigned dim, int32_t* bound);
VEXOR_IMPORT int32_t SafeArrayAccessData(VexorSafeArray* array, void** data);
VEXOR_IMPORT int32_t SafeArrayUnaccessData(VexorSafeArray* array);
VEXOR_IMPORT int32_t SafeArrayDestroy(VexorSafeArray* array);
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXOR_H */
