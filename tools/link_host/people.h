// The host's patients and users, as the stand-in keeps them: the patients and
// users of the script, the patients the link adds or changes, the current
// patient (which a show request makes the requested one, at once or later),
// and the user logged in through the link.
//
// Script directives (texts of one word; "-" is the empty text):
//   patient ID KEY VALUE...   a field of patient ID: first, last, birthdate, sex,
//                             address, tel1, tel2, mobile, email, comments
//                             (the value may hold blanks)
//   current ID                the current patient while no show request made
//                             another one current
//   show MODE [MS]            how a show request opens its patient: at-once
//                             (default) | after MS (of the platform clock;
//                             seen by the first question after that) | never
//   user LOGIN PASSWORD [GROUP [PREFIX [FIRST [LAST]]]]
//   logged-in LOGIN           a user logged in at the host's start, for a log-out
// A log-in of a known user with the right password answers 1 and the user's
// name parts, and the user is then logged in (the session question says so);
// an unknown user answers 0, a wrong password -3, a group log-in whose group
// is not the user's 0. A log-out answers 1 when a user was logged in, else 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/link_host/link_host.h"

namespace link_host {

// The reply to a patient or user request (codes 1003 to 1008, 1016, 1019 to
// 1021) and its effect on the host; false for other codes.
bool PeopleRequest(const std::vector<Directive>& script, int32_t code, const uint8_t* data, size_t size,
                   std::vector<uint8_t>& reply);
// The user logged in through the link, or "".
const std::string& LoggedInUser();

}  // namespace link_host
