// A private Dovecot for the receiving benchmarks, started and stopped by
// the integration tests' own script (tests/dovecot/dovecot-server.sh), and
// the Maildirs it serves. POSIX only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench_dovecot {

// The first line of a file, without its line end; empty when unreadable.
inline std::string ReadLine(const std::string& path) {
  char line[256] = {0};
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
    std::fclose(f);
  }
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A Maildir of count messages of about size bytes each.
inline void FillMaildir(const std::string& maildir, long count, long size) {
  Shell("mkdir -p '" + maildir + "/new' '" + maildir + "/cur' '" + maildir + "/tmp'");
  const std::string line = "All work and no play makes the benchmark a dull program, line after line.\n";
  for (long n = 1; n <= count; ++n) {
    std::string path = maildir + "/new/" + std::to_string(1700000000 + n) + ".M" + std::to_string(n) + ".bench";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "Subject: bench %ld\nFrom: bench@vexor.test\n\n", n);
    for (long written = 0; written < size; written += static_cast<long>(line.size())) std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}

struct Server {
  std::string dir, user, password;
  // Starts the server in base/name over maildir; settings are the script's
  // environment words ("VEXOR_DOVECOT_IMAP=1 ..."). Processes are kept
  // ready, so the many logins measure the client, not Dovecot starting a
  // process for each.
  bool Start(const std::string& script, const std::string& base, const std::string& name, const std::string& maildir,
             const std::string& settings = "") {
    script_ = script;
    dir = base + "/" + name;
    if (!Shell("VEXOR_DOVECOT_PREFORK=1 " + settings + " bash '" + script + "' start '" + dir + "' '" + maildir + "'")) {
      return false;
    }
    user = ReadLine(dir + "/user");
    password = ReadLine(dir + "/password");
    return true;
  }
  // A port the script wrote ("port", "tls-port", "imap-port").
  std::string Port(const char* file) const { return ReadLine(dir + "/" + file); }
  void Stop() const { Shell("bash '" + script_ + "' stop '" + dir + "'"); }

 private:
  std::string script_;
};

}  // namespace bench_dovecot
