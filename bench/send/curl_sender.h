// libcurl as the SMTP peer of the send benchmarks: count copies of
// kMessage through one easy handle, which the caller has set up with
// anything beyond the plain send (TLS, CA file ...). Cleans the handle up.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_message.h"

namespace bench_message {

// Seconds the sends took, or -1 when one failed; reuse keeps the handle's
// connection. The recipients are those of Recipients(recipients).
inline double SendThroughCurl(CURL* curl, int port, long count, bool reuse, int recipients = 1) {
  std::string url = "smtp://127.0.0.1:" + std::to_string(port) + "/bench.local";
  curl_slist* rcpt = curl_slist_append(nullptr, "<rcpt@bench.local>");
  for (int i = 2; i <= recipients; ++i) {
    rcpt = curl_slist_append(rcpt, ("<rcpt" + std::to_string(i) + "@bench.local>").c_str());
  }
  bool failed = false;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<from@bench.local>");
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPayload);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, reuse ? 0L : 1L);
  Payload payload;
  curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    payload = {kMessage, sizeof kMessage - 1};
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
      std::fprintf(stderr, "libcurl failed: %s\n", curl_easy_strerror(rc));
      failed = true;
      break;
    }
  }
  curl_easy_cleanup(curl);
  double seconds = Seconds(start);
  curl_slist_free_all(rcpt);
  return failed ? -1 : seconds;
}

}  // namespace bench_message
