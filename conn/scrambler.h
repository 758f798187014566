// The password scrambler: a character substitution keyed by a fixed text, used
// for the "DBPassword" values of the stored database settings. The host uses
// the same key, so the key must stay as it is for stored passwords to read.
#pragma once

#include <string>

namespace BXConn {

// The scrambler key: a setting of the build (BX_SCRAMBLER_KEY), 33 printable
// characters by default.
const std::string& ScramblerKey();

// Scrambles a clear text; the result has as many characters as the input.
// A text of more than 32767 characters raises the overflow error 6.
std::string ScramblePassword(const std::string& s, const std::string& key = ScramblerKey());
// The inverse of ScramblePassword.
std::string UnscramblePassword(const std::string& s, const std::string& key = ScramblerKey());

}  // namespace BXConn
