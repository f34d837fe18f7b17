/* A host program as a customer writes one: it registers an OAuth account
 * from a settings file, then in each round sends a message through SMTP
 * and counts the mailbox over IMAP with "@NAME" where the password goes,
 * pausing between rounds, so that it runs longer than a token lives while
 * the library gets and renews the tokens.
 *   vexor_oauth_host NAME SETTINGS-FILE SMTP-SERVER IMAP-SERVER ROUNDS PAUSE
 * Prints one line a round; exits 0 when every round succeeded. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#define PAUSE_SECONDS(s) Sleep((DWORD)(s) * 1000)
#else
#include <unistd.h>
#define PAUSE_SECONDS(s) sleep((unsigned)(s))
#endif

#include "vexor.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: vexor_oauth_host NAME SETTINGS-FILE SMTP-SERVER IMAP-SERVER ROUNDS PAUSE\n");
    return 2;
  }
  const char* name = argv[1];
  static char settings[8192];
  FILE* f = fopen(argv[2], "rb");
  if (f == NULL) return 2;
  size_t n = fread(settings, 1, sizeof settings - 1, f);
  fclose(f);
  settings[n] = '\0';
  char error[VEXOR_SEND_ERROR_SIZE + 1] = "";
  if (VexorOAuthAccount(name, settings, error) != 1) {
    printf("account refused: %s\n", error);
    return 1;
  }
  int rounds = atoi(argv[5]), pause = atoi(argv[6]), failed = 0;
  for (int round = 1; round <= rounds; ++round) {
    /* Both mechanisms, a round each. */
    const char* mechanism = round % 2 ? "xoauth2" : "oauthbearer";
    char from[256], subject[64], password[128], user[] = "vexor", command[] = "STAT";
    snprintf(from, sizeof from, "host@vexor.test\tvexor:@%s\t%s", name, mechanism);
    snprintf(subject, sizeof subject, "OAuth host round %d", round);
    snprintf(password, sizeof password, "%c @%s", round % 2 ? 'x' : 'o', name);
    memset(error, 0, sizeof error);
    if (VSendMail(argv[3], "someone@vexor.test", from, subject, "Sent with a token the library got.\r\n", NULL,
                  error) != 1) {
      printf("round %d: send failed: %s\n", round, error);
      ++failed;
    }
    VexorStringArray items;
    memset(&items, 0, sizeof items);
    char imapError[VEXOR_POP3_ERROR_SIZE + 1] = "";
    int count = VIMAP(argv[4], user, password, NULL, command, NULL, (int*)&items, imapError);
    if (count < 0 || imapError[0] != '\0') {
      printf("round %d: imap failed: %s\n", round, imapError);
      ++failed;
    } else {
      printf("round %d: sent and counted the mailbox with %s\n", round, mechanism);
      if (count > 0) VFreeArray((int*)&items);
    }
    fflush(stdout);
    if (round < rounds) PAUSE_SECONDS(pause);
  }
  return failed == 0 ? 0 : 1;
}
