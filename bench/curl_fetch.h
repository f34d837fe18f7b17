// libcurl as the receiving benchmarks' peer: messages first..last fetched
// one by one into folder/curl-N.txt over one reused handle (native only).
#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <string>

namespace bench_curl {

inline size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

// urlPrefix + N is message N's address; caFile, when given, is trusted.
inline bool FetchEach(const std::string& urlPrefix, const std::string& user, const std::string& password,
                      const std::string& caFile, long first, long last, const std::string& folder) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  bool ok = true;
  for (long n = first; n <= last && ok; ++n) {
    const std::string url = urlPrefix + std::to_string(n);
    const std::string path = folder + "/curl-" + std::to_string(n) + ".txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      ok = false;
      break;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    CURLcode rc = curl_easy_perform(curl);
    std::fclose(file);
    if (rc != CURLE_OK) {
      std::fprintf(stderr, "libcurl: %s: %s\n", url.c_str(), curl_easy_strerror(rc));
      ok = false;
    }
  }
  curl_easy_cleanup(curl);
  return ok;
}

}  // namespace bench_curl
