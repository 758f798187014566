// Rows of the image tables written straight into a test database, beside
// the classes under test, so that a test can check what a class reads and
// what it wrote column by column.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ado/ado.h"

namespace imagetest {

using Row = std::vector<std::pair<std::string, com::Variant>>;

// Inserts one row with these columns (bound values) and gives its key.
int32_t InsertRow(ado::Connection& conn, const std::string& table, const Row& row);

// The one row of a query; fails the test when there is none.
std::shared_ptr<ado::Recordset> OneRow(ado::Connection& conn, const std::string& sql,
                                       const std::vector<com::Variant>& params = {});

// An automation date from its parts.
double DateOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A comment row of Comments_T.
int32_t InsertComment(ado::Connection& conn, int32_t tabelID, int32_t objectID, const std::string& text,
                      const std::string& signature, double dates);

}  // namespace imagetest

namespace BXClass {
class cImage;
}

namespace imagetest {

// Every property that the image table stores and the reading fills, compared
// one by one with the property's name in the failure message.
void ExpectSameStoredProperties(const BXClass::cImage& expected, const BXClass::cImage& actual);

// An image with every stored property set to a value of its own, texts with
// apostrophes and characters above 127 (the system's ANSI code page).
BXClass::cImage SampleImage();

}  // namespace imagetest
