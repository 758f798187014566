// The helpers every record class shares: quoting texts for SQL, reading
// nullable columns, writing numbers, dates and flags into SQL text or as
// bound values the same way whatever the user's locale, and the retry of a
// step whose table is missing for a moment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/ado.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"

namespace BXClass {
class cImagecard;
class cImages;
class cSerie;
class cTemplate;
}  // namespace BXClass

namespace BXClass::modGeneral {

// Every apostrophe doubled; nothing else changes.
std::string QuoteSQL(const std::string& s);

// Integer 0 for Empty, Null, a value whose text is blank or a value that has
// no text; otherwise the value unchanged. Never raises.
com::Variant NullToZero(const com::Variant& v);

// Numbers in SQL text: decimal, a point before the fraction, at most 15
// significant digits, never the user's decimal comma.
std::string SqlNumber(double value);
std::string SqlNumber(int32_t value);
// Booleans as the system stores them: -1 and 0, or for the few columns that
// hold bits, 1 and 0.
std::string SqlFlag(bool value);
std::string SqlBit(bool value);
// "yyyy-mm-dd hh:nn:ss" and "yyyy-mm-dd" (four-digit year, 24-hour clock).
// These and DateParam raise the run time's overflow (6) for a date it cannot
// hold (before year 100, after 9999, not finite).
std::string SqlDateTime(double days);
std::string SqlDateOnly(double days);

// A single as the run time writes it: the shortest decimal that reads back
// as the same single (0.7, not 0.69999998807907104).
double SingleValue(float value);

// A date and time as its "yyyy-mm-dd hh:nn:ss" text holds it: to the second.
double ToTheSecond(double days);

// The same values bound to a placeholder: flags as whole numbers, dates as
// dates (each engine stores them in its own column type).
com::Variant FlagParam(bool value);
com::Variant BitParam(bool value);
com::Variant DateParam(double days);

// One step of a call that retries while its table is missing (the provider's
// error 0x80040E37): on that error the step waits one second of the platform
// clock, pumping the thread's messages, and runs again, as long as
// `retriesLeft` (shared by all steps of the call) lasts. Any other error, or
// the one after the last retry, reaches the caller unchanged.
inline constexpr int kMissingTableRetries = 10;
void RetryWhileTableMissing(int& retriesLeft, const std::function<void()>& step);

// The library's texts are UTF-8, so every character the automation string
// holds survives a load and a save. At most `length` characters of a text,
// counted as the automation string counts them, never a character cut in two.
std::string LeftText(const std::string& text, int32_t length);

// A text column's value as text: Null reads as the empty text.
std::string TextOf(const com::Variant& value);

// The object a call uses (a connection, a member object, a collection's
// item); Nothing raises 91, as a call on an unset object does.
template <typename T>
T& Require(const std::shared_ptr<T>& object) {
    if (!object) com::Raise(com::errObjectNotSet, "BXClass");
    return *object;
}

// Runs an INSERT and gives the key the database gave its new row, read from
// the insert itself: never another workstation's row, as a MAX over the table
// could be, nor the key of a row a trigger inserted elsewhere, as @@IDENTITY
// or a session's last sequence value would be.
int32_t InsertReturningKey(ado::Connection& conn, const std::string& insertSql,
                           const std::vector<com::Variant>& parameters, const std::string& keyColumn);

// Runs `step` in a transaction of its own when the connection has none open:
// committed when the step ends, rolled back when it raises. Inside the
// caller's open transaction the step runs in that one, and commit or
// rollback stays the caller's. True when the step's work is committed (its
// own transaction), false when the caller's transaction decides.
bool WithinTransaction(ado::Connection& conn, const std::function<void()>& step);

// The condition, values and order by which a save or a load looks a row up
// by a text key (ado::Connection::TextKeyCondition), keyColumn being the
// table's key; without a connection the plain "column = ?", whose statement
// then raises as any other without one.
ado::Connection::KeyCondition TextKeyCondition(const std::shared_ptr<ado::Connection>& con,
                                               const std::string& column, const std::string& key,
                                               const std::string& keyColumn);

// A query only read: forward-only and read-only, its cursor on the client,
// or where the connection puts it by default when clientCursor is false.
std::shared_ptr<ado::Recordset> OpenQuery(const std::string& sql, const std::vector<com::Variant>& parameters,
                                          const std::shared_ptr<ado::Connection>& con, bool clientCursor = true);

// Raises a caught error again with its number and description, the source
// being the member's name ("cClass.Member"), a comma and a blank in front of
// the caught source.
[[noreturn]] void RaiseFrom(const std::string& member, const com::Error& e);

// The series' images saved as a new image card of the image's patient, each
// on the slot of the series' template whose number is its frame number, the
// others five to a row of a grid. Nothing for no images.
void SaveSeriesAsImagecard(const std::shared_ptr<ado::Connection>& conn, const std::shared_ptr<cImages>& images,
                           const cSerie& series);

// Adds a placed image to the card for each image, in order, numbered from 1
// with the temporary keys -1, -2, ...: on the template's slot whose number is
// the image's frame number, else five to a row of a grid.
void LayOutImagesOnCard(cImagecard& card, const cImages& images, const cTemplate& layout, int16_t mirrRotStatus);

// The title of the library's message boxes.
inline constexpr const char* kMessageTitle = "BXClass";

}  // namespace BXClass::modGeneral
