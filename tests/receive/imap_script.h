// Pieces of IMAP transcripts and a runner that calls VIMAP against a
// scripted server. Tags go A1, A2 ... in the order the client sends.
#pragma once

#include <string>
#include <vector>

#include "receive/imap_entry.h"
#include "receive/pop3_script.h"

namespace imap_script {

using namespace pop3_script;

inline std::string Tag(int n) { return "A" + std::to_string(n); }

// The greeting with capabilities, LOGIN u p (A1) answered with the
// capabilities after login.
inline std::vector<Step> ImapLogin(const std::string& after = "IMAP4rev1 UIDPLUS") {
  return {{S, "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n"},
          {C, "A1 LOGIN \"u\" \"p\"\r\n"},
          {S, "A1 OK [CAPABILITY " + after + "] Logged in\r\n"}};
}

// EXAMINE (or SELECT) of INBOX as A2 and the UID SEARCH of its messages as
// A3, for messages of the given uids and sizes.
inline std::vector<Step> Select(const std::vector<std::pair<int, int>>& messages, bool select = false,
                                const std::string& validity = "1700000000") {
  std::vector<Step> steps = {
      {C, std::string("A2 ") + (select ? "SELECT" : "EXAMINE") + " \"INBOX\"\r\n"},
      {S, "* FLAGS (\\Answered \\Seen \\Deleted)\r\n* " + std::to_string(messages.size()) +
              " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY " + validity + "] UIDs valid\r\nA2 OK [READ-" +
              (select ? "WRITE" : "ONLY") + "] done\r\n"}};
  if (messages.empty()) return steps;
  std::string found = "* SEARCH";
  for (const auto& m : messages) found += " " + std::to_string(m.first);
  steps.push_back({C, "A3 UID SEARCH ALL\r\n"});
  steps.push_back({S, found + "\r\nA3 OK Search completed\r\n"});
  return steps;
}

// The sizes of the messages, asked for by UID range with the given tag.
inline std::vector<Step> Sizes(int tag, const std::vector<std::pair<int, int>>& messages) {
  std::string fetched;
  for (size_t i = 0; i < messages.size(); ++i) {
    fetched += "* " + std::to_string(i + 1) + " FETCH (UID " + std::to_string(messages[i].first) + " RFC822.SIZE " +
               std::to_string(messages[i].second) + ")\r\n";
  }
  const std::string t = "A" + std::to_string(tag);
  return {{C, t + " UID FETCH " + std::to_string(messages.front().first) + ":" +
                  std::to_string(messages.back().first) + " (UID RFC822.SIZE)\r\n"},
          {S, fetched + t + " OK Fetch completed\r\n"}};
}

inline std::vector<Step> Logout(int tag) {
  return {{C, Tag(tag) + " LOGOUT\r\n"}, {S, "* BYE Logging out\r\n" + Tag(tag) + " OK done\r\n"}, ExpectClose()};
}

// A command of the given tag and the server's answer to it.
inline std::vector<Step> Exchange(int tag, const std::string& command, const std::string& answer) {
  return {{C, Tag(tag) + " " + command + "\r\n"}, {S, answer}};
}

// UID FETCH uid BODY.PEEK[] answered with the message as a literal.
inline std::vector<Step> FetchBody(int tag, int seq, int uid, const std::string& message) {
  return Exchange(tag, "UID FETCH " + std::to_string(uid) + " (BODY.PEEK[])",
                  "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid) + " BODY[] {" +
                      std::to_string(message.size()) + "}\r\n" + message + ")\r\n" + Tag(tag) + " OK done\r\n");
}

// The UID FETCH of a window of messages saved ahead, and one message's
// response to it, its UID first.
inline std::string WindowFetch(const std::string& set) { return "UID FETCH " + set + " (UID RFC822.SIZE BODY.PEEK[])"; }
inline std::string WindowResponse(int seq, int uid, const std::string& message) {
  const std::string n = std::to_string(message.size());
  return "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE " + n + " BODY[] {" + n +
         "}\r\n" + message + ")\r\n";
}

struct ImapCall : Call {
  const char* mailbox = nullptr;
};

inline Outcome RunImap(const std::vector<Step>& script, Delivery delivery, ImapCall call) {
  const char* mailbox = call.mailbox;
  return RunReceive(script, delivery, call,
                    [mailbox](const char* server, char* user, char* password, char* command, const char* folder,
                              int* array, char* error) {
                      return VIMAP(server, user, password, mailbox, command, folder, array, error);
                    });
}

}  // namespace imap_script
