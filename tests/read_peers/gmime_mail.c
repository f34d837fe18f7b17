/* Saved mail written by GMime, and GMime's own decoding of any saved mail,
 * for the peer check of the mail reader (check_peers.py).
 *   gmime_mail write DIR          writes gmime-N.eml into DIR
 *   gmime_mail decode FILE DIR    DIR/body.txt (UTF-8) and DIR/files/NAME
 * Bodies and names are ISO-2022-JP, as Japanese mail software writes them. */
#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Either writes five numbered messages that differ in charset, transfer encoding, name form and
   nesting, or parses one saved message and splits it into a body text and files. Writing goes
   bottom up: helpers build parts from raw or converted bytes, WriteAll assembles them into
   messages, and Save serialises each one. Decoding creates the output directories, then hands the
   parsed parts to DecodePart, which tracks its progress in struct Decoding. Attachment bytes come
   from a seeded generator, so repeated runs give the same payloads. GMime objects are reference
   counted: a container takes its own reference, so a caller may release its own after adding an
   object. */
static GMimePart* BytesPart(const char* type, const char* subtype, const char* bytes, size_t length,
                            GMimeContentEncoding encoding) {
  GMimePart* part = g_mime_part_new_with_type(type, subtype);
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes, length);
  GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, content);
  g_mime_part_set_content_encoding(part, encoding);
  g_object_unref(content);
  g_object_unref(stream);
  return part;
}

/* Text in a charset of its own, converted from UTF-8. */
static GMimePart* TextPart(const char* subtype, const char* utf8, const char* charset,
                           GMimeContentEncoding encoding) {
  /* The -1 makes g_convert read up to the terminating NUL. The byte count has to come back through
     length, because the converted text is passed on as raw bytes rather than as a C string. A
     character the target charset lacks makes the conversion fail and ends the program with status
     1. */
  GError* error = NULL;
  gsize length = 0;
  char* bytes = g_convert(utf8, -1, charset, "UTF-8", NULL, &length, &error);
  if (bytes == NULL) {
    fprintf(stderr, "convert: %s\n", error->message);
    exit(1);
  }
  GMimePart* part = BytesPart("text", subtype, bytes, length, encoding);
  /* BytesPart knows nothing of charsets, so the label is added here from the same argument that
     drove the conversion; the two must agree or a reader would decode the body wrongly. */
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", charset);
  g_free(bytes);
  return part;
}

/* Sets charset and method on the parameter itself, where they take precedence over the format
   options used when the message is written. */
static void SetEncodedWord(GMimeParam* param) {
  g_mime_param_set_charset(param, "iso-2022-jp");
  g_mime_param_set_encoding_method(param, GMIME_PARAM_ENCODING_METHOD_RFC2047);
}

static GMimePart* Attachment(const char* type, const char* subtype, const char* name, size_t size,
                             unsigned state, GMimeContentEncoding encoding) {
  /* The extra byte keeps the allocation nonzero for an empty attachment, since g_malloc(0) returns
     NULL. */
  char* bytes = g_malloc(size + 1);
  for (size_t i = 0; i < size; ++i) {
    /* A linear congruential step; unsigned arithmetic wraps, so the sequence is fixed by the seed.
       Bits 16 to 23 become the byte. With seed 2 the first state is 0x838CCD13 and the first byte
       0x8C, which is the whole content of the one-byte attachment in message 1. */
    state = state * 1103515245u + 12345u;
    bytes[i] = (char)(state >> 16);
  }
  GMimePart* part = BytesPart(type, subtype, bytes, size, encoding);
  g_free(bytes);
  /* Has to precede the lookups below: it creates the disposition and stores the name twice, as
     "filename" there and as "name" on the content type. Both copies need the same treatment. */
  g_mime_part_set_filename(part, name);
  /* Names as encoded words in ISO-2022-JP, which the reader decodes. */
  GMimeParam* param = g_mime_param_list_get_parameter(
      g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(GMIME_OBJECT(part))),
      "filename");
  if (param != NULL) SetEncodedWord(param);
  param = g_mime_param_list_get_parameter(
      g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part))), "name");
  if (param != NULL) SetEncodedWord(param);
  return part;
}

/* The charset applies to the subject only; each text part brings its own. The caller owns the
   returned message until it passes it to Save. */
static GMimeMessage* NewMessageIn(const char* subject, const char* charset) {
  GMimeMessage* message = g_mime_message_new(TRUE);
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, "山田太郎", "yamada@example.org");
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, "", "suzuki@example.org");
  g_mime_message_set_subject(message, subject, charset);
  return message;
}

static GMimeMessage* NewMessage(const char* subject) { return NewMessageIn(subject, "iso-2022-jp"); }

/* The part's names in RFC 2231 form, UTF-8, continued when long. */
static void UseRfc2231Names(GMimePart* part) {
  GMimeParamList* lists[] = {
      g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(GMIME_OBJECT(part))),
      g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part)))};
  /* Runs parallel to lists: "filename" belongs to the disposition, "name" to the content type. */
  const char* names[] = {"filename", "name"};
  for (int i = 0; i < 2; ++i) {
    GMimeParam* param = g_mime_param_list_get_parameter(lists[i], names[i]);
    if (param == NULL) continue;
    g_mime_param_set_charset(param, "utf-8");
    g_mime_param_set_encoding_method(param, GMIME_PARAM_ENCODING_METHOD_RFC2231);
  }
}

/* Consumes the caller's reference to the message, so the message must not be used after this call. */
static void Save(GMimeMessage* message, const char* dir, int n) {
  char path[4096];
  snprintf(path, sizeof path, "%s/gmime-%d.eml", dir, n);
  FILE* file = fopen(path, "wb");
  GMimeStream* stream = g_mime_stream_file_new(file);
  GMimeStream* filtered = g_mime_stream_filter_new(stream);
  /* Mail lines end in CRLF while the parts are built with bare LF. The filter sees the encoded
     output, so binary attachments are unaffected: they are already Base64 text by then. */
  GMimeFilter* crlf = g_mime_filter_unix2dos_new(FALSE);
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), crlf);
  GMimeFormatOptions* options = g_mime_format_options_new();
  /* Only a default: parameters with a method of their own, such as those set by UseRfc2231Names,
     keep it. */
  g_mime_format_options_set_param_encoding_method(options, GMIME_PARAM_ENCODING_METHOD_RFC2047);
  g_mime_object_write_to_stream(GMIME_OBJECT(message), options, filtered);
  /* Pushes out what the filter still holds before the streams go. The file stream owns the FILE
     and closes it with its last reference, hence no fclose here. */
  g_mime_stream_flush(filtered);
  g_mime_format_options_free(options);
  g_object_unref(crlf);
  g_object_unref(filtered);
  g_object_unref(stream);
  g_object_unref(message);
}

static const char kBody[] = "お世話になっております。\n資料を添付いたします。\nよろしくお願いいたします。\n";

static void WriteAll(const char* dir) {
  /* Sizes around the Base64 edges: 1, 2 and 3 bytes end in two, one and no padding characters, 57
     bytes fill one 76-character line exactly (57 / 3 * 4), and 58 spill into a second. The large
     ones span many lines, up to 1 MiB. */
  static const size_t sizes[] = {0, 1, 2, 3, 57, 58, 1000, 65543, 1 << 20};
  /* 1: a text part and attachments of many sizes, some with Japanese names. */
  GMimeMessage* message = NewMessage("会議資料の送付");
  GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
  g_mime_multipart_add(mixed, GMIME_OBJECT(TextPart("plain", kBody, "iso-2022-jp", GMIME_CONTENT_ENCODING_7BIT)));
  for (unsigned i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    char name[64];
    /* Odd indexes get the Japanese name, even ones the ASCII name: data-0.bin is the empty file,
       資料1.bin holds one byte. */
    snprintf(name, sizeof name, i % 2 ? "資料%u.bin" : "data-%u.bin", i);
    /* Seeding with i + 1 gives each attachment a different byte sequence, so mixed-up contents
       would show in a comparison. */
    g_mime_multipart_add(mixed, GMIME_OBJECT(Attachment("application", "octet-stream", name, sizes[i], i + 1,
                                                        GMIME_CONTENT_ENCODING_BASE64)));
  }
  g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
  g_object_unref(mixed);
  Save(message, dir, 1);

  /* 2: alternative (quoted-printable text, HTML) inside mixed, a nested mixed. */
  message = NewMessage("入れ子のメッセージ");
  mixed = g_mime_multipart_new_with_subtype("mixed");
  GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
  /* The equals sign must be escaped as =3D, and the length forces a soft line break that a decoder
     has to remove again. */
  g_mime_multipart_add(alternative, GMIME_OBJECT(TextPart("plain", "Plain text = with an equals sign and a long line "
                                                                   "that quoted-printable has to break somewhere past "
                                                                   "seventy-six characters.\n",
                                                          "us-ascii", GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)));
  g_mime_multipart_add(alternative, GMIME_OBJECT(TextPart("html", "<p>HTML text</p>\n", "us-ascii",
                                                          GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)));
  g_mime_multipart_add(mixed, GMIME_OBJECT(alternative));
  g_object_unref(alternative);
  g_mime_multipart_add(mixed, GMIME_OBJECT(Attachment("application", "pdf", "報告書.pdf", 4000, 77,
                                                      GMIME_CONTENT_ENCODING_BASE64)));
  GMimeMultipart* inner = g_mime_multipart_new_with_subtype("mixed");
  g_mime_multipart_add(inner, GMIME_OBJECT(Attachment("image", "png", "写真.png", 3000, 78,
                                                      GMIME_CONTENT_ENCODING_BASE64)));
  /* A text part that is not the body: the plain text comes earlier in the message, so DecodePart
     writes this one as a file. */
  g_mime_multipart_add(inner, GMIME_OBJECT(Attachment("text", "csv", "表.csv", 100, 79,
                                                      GMIME_CONTENT_ENCODING_BASE64)));
  g_mime_multipart_add(mixed, GMIME_OBJECT(inner));
  g_object_unref(inner);
  g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
  g_object_unref(mixed);
  Save(message, dir, 2);

  /* 3: one EUC-JP text part. */
  message = NewMessage("EUC-JP の本文");
  /* The part is the message's top object, with no multipart around it, which makes Decode call
     DecodePart directly. */
  g_mime_message_set_mime_part(message, GMIME_OBJECT(TextPart("plain", kBody, "euc-jp", GMIME_CONTENT_ENCODING_8BIT)));
  Save(message, dir, 3);

  /* 4: UTF-8 as today's mailers write it: the subject, a Base64 body with
   * characters Shift_JIS lacks, names in RFC 2231 form (one long). */
  message = NewMessageIn("UTF-8 の件名 ①②", "utf-8");
  mixed = g_mime_multipart_new_with_subtype("mixed");
  g_mime_multipart_add(mixed, GMIME_OBJECT(TextPart("plain", "UTF-8 の本文です。\nGrüße – ①②\n", "utf-8",
                                                    GMIME_CONTENT_ENCODING_BASE64)));
  GMimePart* named = Attachment("application", "pdf", "令和六年度_予算案_最終版の資料一覧表_とても長い名前.pdf", 2000,
                                91, GMIME_CONTENT_ENCODING_BASE64);
  UseRfc2231Names(named);
  g_mime_multipart_add(mixed, GMIME_OBJECT(named));
  g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
  g_object_unref(mixed);
  Save(message, dir, 4);

  /* 5: characters beyond Shift_JIS: a KOI8-R body, a name with Greek and an
   * emoji, a subject with a character beyond 16 bits. */
  message = NewMessageIn("Résumé – 𠮷野家 😀", "utf-8");
  mixed = g_mime_multipart_new_with_subtype("mixed");
  g_mime_multipart_add(mixed, GMIME_OBJECT(TextPart("plain", "Привет, мир\nВторая строка\n", "koi8-r",
                                                    GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)));
  named = Attachment("application", "octet-stream", "Ελληνικά 😀.bin", 500, 92, GMIME_CONTENT_ENCODING_BASE64);
  /* Needed here, not just a variation: ISO-2022-JP, the charset Attachment sets, has no emoji, so
     this name needs UTF-8. */
  UseRfc2231Names(named);
  g_mime_multipart_add(mixed, GMIME_OBJECT(named));
  g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
  g_object_unref(mixed);
  Save(message, dir, 5);
}

/* Undoes the transfer encoding only. Text attachments keep the bytes of their own charset, unlike
   body.txt, which is converted to UTF-8. */
static void WriteFile(const char* path, GMimeDataWrapper* content) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) {
    perror(path);
    exit(1);
  }
  GMimeStream* stream = g_mime_stream_file_new(file);
  g_mime_data_wrapper_write_to_stream(content, stream);
  g_mime_stream_flush(stream);
  g_object_unref(stream);
}

/* State carried from part to part in one Decode call; haveBody turns 1 at the first text part and
   stays so. */
struct Decoding {
  const char* dir;
  int haveBody;
};

/* Has the signature of a g_mime_multipart_foreach callback; parent is unused, so Decode may pass
   NULL. Objects that aren't leaf parts, such as nested multiparts, are skipped, as the traversal
   reaches their children itself. */
static void DecodePart(GMimeObject* parent, GMimeObject* object, gpointer data) {
  struct Decoding* decoding = data;
  if (!GMIME_IS_PART(object)) return;
  GMimePart* part = GMIME_PART(object);
  GMimeContentType* type = g_mime_object_get_content_type(object);
  char path[4096];
  /* The first text part of any subtype becomes the body, even if it has a filename, and is then
     not written under files. */
  if (!decoding->haveBody && g_mime_content_type_is_type(type, "text", "*")) {
    decoding->haveBody = 1;
    snprintf(path, sizeof path, "%s/body.txt", decoding->dir);
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    FILE* file = fopen(path, "wb");
    fputs(text, file);
    fclose(file);
    g_free(text);
    return;
  }
  const char* name = g_mime_part_get_filename(part);
  /* An HTML part without a name, once a body was found, is saved as mail.htm. Message 2 thus
     yields body.txt from its plain text, then mail.htm, 報告書.pdf, 写真.png and 表.csv. Other nameless
     parts are dropped. */
  if (name == NULL && g_mime_content_type_is_type(type, "text", "html")) name = "mail.htm";
  if (name == NULL) return;
  snprintf(path, sizeof path, "%s/files/%s", decoding->dir, name);
  WriteFile(path, g_mime_part_get_content(part));
}

static int Decode(const char* file, const char* dir) {
  GMimeStream* stream = g_mime_stream_fs_open(file, O_RDONLY, 0, NULL);
  if (stream == NULL) return 1;
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, NULL);
  if (message == NULL) return 1;
  char files[4096];
  snprintf(files, sizeof files, "%s/files", dir);
  /* Parent first, then files, and both before any part is handled, because fopen creates no
     directories. The results are not checked, so directories that already exist are simply reused. */
  mkdir(dir, 0755);
  mkdir(files, 0755);
  struct Decoding decoding = {dir, 0};
  GMimeObject* top = g_mime_message_get_mime_part(message);
  if (GMIME_IS_MULTIPART(top)) g_mime_multipart_foreach(GMIME_MULTIPART(top), DecodePart, &decoding);
  else DecodePart(NULL, top, &decoding);
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return 0;
}

int main(int argc, char** argv) {
  /* GMime must be initialised before any of its types are used, so this comes ahead of both modes. */
  g_mime_init();
  if (argc == 3 && strcmp(argv[1], "write") == 0) {
    WriteAll(argv[2]);
    return 0;
  }
  /* Decode's result is the exit status: 1 if the file can't be opened or parsed. Wrong usage gives
     2. */
  if (argc == 4 && strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3]);
  fprintf(stderr, "usage: gmime_mail write DIR | decode FILE DIR\n");
  return 2;
}
