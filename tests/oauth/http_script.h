// An OAuth endpoint played by the scripted server: each connection hears
// one HTTP request and answers it, so a test lists the answers in order and
// looks at the requests afterwards.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "servers/scripted_server.h"

namespace oauth_testing {

// An HTTP/1.1 answer that closes the connection.
inline std::string HttpAnswer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

inline std::string TokenAnswer(const std::string& access, int expiresIn, const std::string& refresh = "") {
  nlohmann::json json = {{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", expiresIn}};
  if (!refresh.empty()) json["refresh_token"] = refresh;
  return HttpAnswer(200, json.dump());
}

inline std::string ErrorAnswer(int status, const std::string& code, const std::string& description = "") {
  nlohmann::json json = {{"error", code}};
  if (!description.empty()) json["error_description"] = description;
  return HttpAnswer(status, json.dump());
}

// One connection's script: the request, then the fixed answer.
inline std::vector<testing_servers::Step> Answering(const std::string& answer) {
  using namespace testing_servers;
  return {HearRequest(), Respond([answer](const std::string&) { return answer; }), Close()};
}

// The body of a request the server heard (everything after the head).
inline std::string RequestBody(const std::string& request) {
  const size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// The value of a header of the request ("" when missing), names in any case.
inline std::string RequestHeader(const std::string& request, const std::string& name) {
  std::string lower = request, wanted = "\r\n" + name + ":";
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find(wanted);
  if (at == std::string::npos) return std::string();
  size_t start = at + wanted.size();
  while (start < request.size() && request[start] == ' ') ++start;
  return request.substr(start, request.find("\r\n", start) - start);
}

// The decoded value of a form field of the body ("" when missing).
std::string FormValue(const std::string& body, const std::string& key);

}  // namespace oauth_testing
