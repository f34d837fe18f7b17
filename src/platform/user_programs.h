// What the vexor command needs of the system beside its terminal: programs
// the user names, files only the user may read, variables. Built into the
// command, not the library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The most a program that prints a password may write before its line ends.
constexpr size_t kProgramLineLimit = 64 * 1024;
// How long a program that has printed its line is waited for (ms).
constexpr unsigned kProgramExitWaitMs = 500;

// Runs the program the user named (argv[0], without a shell: a name alone
// is looked up on the search path, never in the current folder; a path is
// taken as it is) with argv[1..], and puts the first line it writes on
// standard output into line, its line end included when one came. Reading
// stops at the line end or after kProgramLineLimit bytes; the pipe is then
// closed and the program waited for kProgramExitWaitMs at most. Its exit
// status: 0 too when it is still running then, or ended by the closed pipe;
// -1 when it could not be started.
int RunForFirstLine(const std::vector<std::string>& argv, std::string* line);

// Who besides the user could read or change a file.
enum class FileTrust {
  Private,           // the user's, no one else may read or write it
  ReadableByOthers,  // the user's, others may read it
  WritableByOthers,  // others may change it
  OtherOwner,        // another user's
  Unknown,           // it cannot be examined
};
// Windows has no such mode bits: Private there.
FileTrust TrustOf(const std::string& path);

// Sets a variable of this process's environment.
bool SetVariable(const std::string& name, const std::string& value);

// The user's home folder ($HOME, %USERPROFILE%), without a final
// separator; empty when unknown.
std::string HomeFolder();

}  // namespace platform
