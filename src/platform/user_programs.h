// What the vexor command needs of the system beside its terminal: programs
// the user names, files only the user may read, variables. Built into the
// command, not the library.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Runs the program the user named (argv[0], looked up on the search path
// as a shell would, but without a shell) with argv[1..], and puts what it
// wrote on standard output into output. Its exit status; -1 when it could
// not be started.
int RunForOutput(const std::vector<std::string>& argv, std::string* output);

// True when only the file's owner may read or write it (mode 600 or less
// on POSIX, owned by this user). Windows has no such mode bits: true there.
bool OwnerOnly(const std::string& path);

// Sets a variable of this process's environment.
bool SetVariable(const std::string& name, const std::string& value);

// The user's home folder ($HOME, %USERPROFILE%), without a final
// separator; empty when unknown.
std::string HomeFolder();

}  // namespace platform
