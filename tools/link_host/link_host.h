// The imaging host's side of the link, as a program of its own: a main window
// of the host's class and caption, the discovery answer, and every request
// journaled (code, size, raw bytes, sender) and answered from a script that
// can make it misbehave. Its record sizes are its own table, not the link's.
//
// The script is a text file, one directive a line, read again for every
// message (so a test may change it while the host runs); its texts are taken
// as the code page's bytes, as the host carries them:
//   caption TEXT          main window caption (read at start; default "Brixola 3 - Main")
//   class NAME            main window class (read at start; default ThunderRT6MDIForm)
//   nest-in HWND          put the main window inside that window (read at start)
//   name TEXT             the name in the discovery answer (default "Brixola 3")
//   version A B C         the version in the discovery answer (default 3 1 1199)
//   discovery MODE [N]    answer | silent | twice | short N | window HWND | late MS
//   on CODE MODE [N]      how a request of CODE is answered: answer | silent | late MS |
//                         wrong CODE2 | short N | long N | twice | close | end |
//                         answer-end | hang MS
//   session KEY VALUE     what a general session question (function 3) is answered:
//                         result, user-id, logged-in, method, rights (may have a
//                         fraction), prefix, first, last, login, group, workstation
//                         (texts may hold blanks); the caller's extra text comes back
//   spoof CODE            keep sending replies of CODE (1002: discovery answers naming
//                         this window) to every link reply window, unasked
//   patient, current, show, user   the host's patients and users (people.h)
//   (and the images, selection, objects, worklist and responsible person of answers.h)
// Times are milliseconds of the platform clock.
//
// The journal is a text file, one event a line:
//   start PID HWND        the process started with this main window
//   arg TEXT              each command-line argument, in order
//   discovery REPLYWND SENDERPID
//   request CODE SIZE SENDERPID REPLYWND HEX   the record's bytes in hexadecimal
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace link_host {

inline constexpr const char* kControlMessage = "BrixolaControlInterface0";

// The size of the reply record of a request code, 0 for one without a reply.
size_t ReplySize(int32_t code);

struct Directive {
    std::string word;
    std::vector<std::string> args;
};
std::vector<Directive> ReadScript(const std::string& file);

// Where a host started without --script and --journal (as the link starts
// it) finds its script and keeps its journal: in the desktop's folder.
std::string DefaultScript();
std::string DefaultJournal();

// Runs the host until its window is closed or the process is told to end.
// `args` are the command-line arguments (journaled); options --script FILE
// and --journal FILE name other files than the defaults; --help prints the
// options and directives and starts no host. An option without its file, an
// unknown option (an argument beginning with '-'), a --script file that
// cannot be read or a --journal file that cannot be opened (such as one in a
// folder that does not exist) starts no host either: 2, with what was wrong
// on standard error. The journal is created 0600: it holds the requests'
// bytes, passwords included.
int Run(const std::vector<std::string>& args);

}  // namespace link_host
