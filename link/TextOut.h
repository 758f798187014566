// Text-out mode's pieces that do not need an Appl: the workstation name that
// may name a folder and a file, the exception list, the line of a command
// and the append of a batch of lines to the workstation's file.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace BXLink::TextOut {

// A name that is safe as one folder and file name: 1 to 15 characters, none
// of them a separator, drive colon, wildcard, quote, angle bracket, bar or
// control character, and not "." or "..".
bool IsPlainName(const std::string& name);

// Whether the exception list (names each followed by a NUL) holds the
// workstation, in any letter case; an entry that ends with the name counts.
bool ExceptionListed(const std::string& list, const std::string& workstation);

// The command's line: its name, " ; ", and the fields joined by " ; ". A CR
// or LF inside a field becomes a blank, so no field can start a line of its own.
std::string Line(const std::string& command, const std::vector<std::string>& fields);

// The workstation's folder below the text-out folder (a Windows path), for
// its owner only (0700): made so, or tightened to that when it exists. Raises
// the run-time's error (76 path not found, 70 permission denied) on failure,
// also for a folder of another user or one that is not a folder.
void MakeFolder(const std::string& windowsFolder);

// Appends the lines, each ending in CR LF, to the file (a Windows path), in
// one locked write, so batches of processes that share the file never
// interleave. The lines hold passwords: the file is its owner's only (0600)
// and so is its folder (0700), existing ones tightened; another user's file
// or folder, or anything but a regular file in the file's place (a link, a
// FIFO, a device, a socket), is refused with 70 and never waited on. Raises
// the run-time's error on failure; nothing of the batch is counted as written
// then.
void AppendBatch(const std::string& windowsFile, const std::deque<std::string>& lines);

}  // namespace BXLink::TextOut
