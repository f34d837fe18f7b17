// Text between a command-line program and its terminal. The library speaks
// host text (Shift_JIS or UTF-8, as the program chooses); a terminal may
// speak UTF-8. Used by the vexor command, which builds these files into
// itself.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// True when the terminal's text is UTF-8: the locale's character set on
// POSIX (the C/POSIX locale counts: its bytes pass as UTF-8); on Windows a
// UTF-8 console, or output to a file or pipe (which a Windows console would
// not convert).
bool TerminalIsUtf8();

// The host text the program hands the library (main tells the library with
// VexorSetHostCharset): VEXOR_HOST_CHARSET when it is set, else UTF-8
// when the terminal's text is UTF-8, else Shift_JIS. Every conversion below
// follows it.
bool HostIsUtf8();
const char* HostCharsetName();

// Shift_JIS bytes (a file given as Shift_JIS) as host text.
std::string ShiftJisToHost(const std::string& text);

// The program's arguments after its name, as terminal text (on Windows taken
// from the wide command line, so nothing is lost to the ANSI code page).
std::vector<std::string> TerminalArguments(int argc, char** argv);

// Terminal text to host text and back; unchanged when the terminal is not
// UTF-8. A character host text lacks becomes '?'.
std::string TerminalToHost(const std::string& text);
std::string HostToTerminal(const std::string& text);

// Host text as UTF-8 whatever the terminal speaks (for JSON).
std::string HostToUtf8(const std::string& text);

// A path given on the command line as host text, the form the library
// opens files with.
std::string TerminalToPath(const std::string& text);

// The UTF-16 text of a scripting result (a BSTR) as host text.
std::string WideToHost(const std::u16string& text);

// Writes host text to out (stdout or stderr) in the terminal's form.
void WriteTerminal(FILE* out, const std::string& hostText);

// Asks for a secret on the terminal: writes prompt to standard error and
// reads one line from standard input with its echo off, then writes a line
// end. Only where standard input is a terminal (a console on Windows):
// false at once otherwise, and when nothing could be read. The line comes
// without its end, in the terminal's text.
bool ReadSecretLine(const std::string& prompt, std::string* line);

// True when standard error goes to a terminal (where a progress bar may
// redraw its line), not to a file or pipe.
bool ErrorIsTerminal();
// fopen of a path in the library's form (host text), as the library's own
// file calls name it: UTF-8 on POSIX, the wide name on Windows.
FILE* OpenPath(const std::string& path, const char* mode);
// The size of the file a path (in the library's form) names; -1 when it
// cannot be told.
long long PathFileSize(const std::string& path);
// A path in the system's temporary folder, in the library's form, that no
// other process uses: stem, this process's id and a counter.
std::string TemporaryPath(const std::string& stem);

// Maildir delivery (paths in the library's form). MakeMaildir creates the
// folder with its tmp, new and cur folders where missing (owner-only), and
// refuses, with the reason in *why, one of them that is a link, or (POSIX)
// belongs to another user or can be written by others: mail put there
// could be read or redirected. The separator ends what MaildirTmp gives. DeliverToMaildir flushes the file at path
// (written under tmp) to stable storage and renames it into new under a
// name no other delivery takes (time, microseconds, process id, counter,
// host name), so a mail reader sees it whole or not at all: the new path,
// or empty when it could not be moved.
bool MakeMaildir(const std::string& maildir, std::string* why);
std::string MaildirTmp(const std::string& maildir);
std::string DeliverToMaildir(const std::string& path, const std::string& maildir);
// A new empty folder of this process's own under the Maildir's tmp/ (owner
// only), with its final separator; empty when none could be made.
std::string MakeDeliveryFolder(const std::string& maildir);
// Removes folder when it is empty.
void RemoveEmptyFolder(const std::string& folder);

// Files this process makes from now on are its user's alone (POSIX umask
// 077; Windows: as the folder's rights give).
void OwnerOnlyNewFiles();

// Sleeps seconds (a watch's pause before it connects again).
void SleepSeconds(int seconds);

}  // namespace platform
