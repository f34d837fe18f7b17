// Pieces of POP3 transcripts and a runner that calls VPOP3 against a
// scripted server, for the receive tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "platform/platform.h"
#include "receive/pop3_entry.h"
#include "receive/pop3_link.h"
#include "servers/scripted_server.h"

namespace pop3_script {

using namespace testing_servers;

inline std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline std::vector<Step> Login(const std::string& greeting = "+OK ready") {
  return {{S, greeting + "\r\n"}, {C, "USER u\r\n"}, {S, "+OK\r\n"}, {C, "PASS p\r\n"}, {S, "+OK logged in\r\n"}};
}

inline std::vector<Step> Quit() { return {{C, "QUIT\r\n"}, {S, "+OK bye\r\n"}, ExpectClose()}; }

inline std::vector<Step> Stat(int count, long size) {
  return {{C, "STAT\r\n"}, {S, "+OK " + std::to_string(count) + " " + std::to_string(size) + "\r\n"}};
}

inline std::vector<Step> Ask(const std::string& command, const std::string& reply) {
  return {{C, command + "\r\n"}, {S, reply}};
}

// RETR n answered with the message as it goes on the wire (dot-stuffed,
// lines ending CR LF), then the end line.
inline std::vector<Step> Retr(int n, const std::string& wire) {
  return Ask("RETR " + std::to_string(n), "+OK message follows\r\n" + wire + "\r\n.\r\n");
}

// CAPA, asked before a run of plain saves: a server that does not know it,
// and one that takes commands ahead of their answers.
inline std::vector<Step> NoCapa() { return Ask("CAPA", "-ERR unknown command\r\n"); }
inline std::vector<Step> CapaPipelining() { return Ask("CAPA", "+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n"); }

inline std::vector<Step> Uidl(int n, const std::string& id) {
  return Ask("UIDL " + std::to_string(n), "+OK " + std::to_string(n) + " " + id + "\r\n");
}

struct Outcome {
  int count = 0;
  std::vector<std::string> items;  // "<null>" for a null item
  std::string error;
  std::string received;
  std::vector<std::string> failures;
  int connections = 0;
};

struct Call {
  std::string user = "u";
  std::string password = "p";
  std::string command = "STAT";
  const char* folder = nullptr;
  std::string timeout = "5";
  bool ipv6 = false;  // the server on ::1, its text "[::1]:port:time-out"
};

// Runs one call of entry (VPOP3, VIMAP ...) against a server playing
// script; entry gets (server text, user, password, command, folder, array,
// error).
template <typename Entry>
Outcome RunReceive(const std::vector<Step>& script, Delivery delivery, Call call, Entry entry) {
  Options options{delivery};
  options.ipv6 = call.ipv6;
  ScriptedServer server(script, options);
  std::string target = server.hostText() + ":" + std::to_string(server.port()) + ":" + call.timeout;
  StringArray array;
  array.count = 0;
  char error[kPop3ErrorSize + 16];
  std::fill(error, error + sizeof error, '#');
  Outcome o;
  o.count = entry(target.c_str(), &call.user[0], &call.password[0], &call.command[0], call.folder,
                  reinterpret_cast<int*>(&array), error);
  EXPECT_EQ(array.count, o.count);
  for (int i = 0; i < o.count; ++i) o.items.push_back(array.items[i] != nullptr ? array.items[i] : "<null>");
  if (o.count > 0) VFreeArray(reinterpret_cast<int*>(&array));
  o.error = error;
  EXPECT_LT(o.error.size(), kPop3ErrorSize);
  if (server.Connections() > 0) server.WaitFinished();
  o.received = server.Received();
  o.failures = server.Failures();
  o.connections = server.Connections();
  return o;
}

// What an each call's function collects; it asks to stop after stopAfter
// items (0 never).
struct Collected {
  std::vector<std::string> items;  // "<null>" for a null item
  size_t stopAfter = 0;
};

inline int VEXOR_CDECL CollectEach(const char* item, void* context) {
  Collected* c = static_cast<Collected*>(context);
  c->items.push_back(item != nullptr ? item : "<null>");
  return c->stopAfter != 0 && c->items.size() >= c->stopAfter ? 1 : 0;
}

// Runs one call of an each entry (VPOP3Each, VIMAPEach ...) against a server
// playing script; entry gets (server text, user, password, command, folder,
// function, context, error).
template <typename Entry>
Outcome RunEach(const std::vector<Step>& script, Delivery delivery, Call call, Entry entry, size_t stopAfter = 0) {
  Options options{delivery};
  ScriptedServer server(script, options);
  std::string target = server.hostText() + ":" + std::to_string(server.port()) + ":" + call.timeout;
  char error[kPop3ErrorSize + 16];
  std::fill(error, error + sizeof error, '#');
  Collected collected;
  collected.stopAfter = stopAfter;
  Outcome o;
  o.count = entry(target.c_str(), &call.user[0], &call.password[0], &call.command[0], call.folder, CollectEach,
                  &collected, error);
  o.items = collected.items;
  EXPECT_EQ(static_cast<size_t>(o.count), o.items.size());
  o.error = error;
  if (server.Connections() > 0) server.WaitFinished();
  o.received = server.Received();
  o.failures = server.Failures();
  o.connections = server.Connections();
  return o;
}

// Runs one VPOP3 call against a server playing script.
inline Outcome RunPop3(const std::vector<Step>& script, Delivery delivery, Call call) {
  return RunReceive(script, delivery, call, VPOP3);
}

#define EXPECT_FOLLOWED(outcome) EXPECT_THAT((outcome).failures, ::testing::IsEmpty()) << (outcome).received

// The plain files of a folder, by name.
inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  platform::ListFolder(
      folder.c_str(),
      [](const platform::FolderEntry& e, void* c) {
        if (!e.directory) static_cast<std::vector<std::string>*>(c)->push_back(e.name);
        return true;
      },
      &names);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pop3_script
