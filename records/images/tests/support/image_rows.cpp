/*
 * Writes rows into the image tables with plain SQL, reads single rows back, and builds and
 * compares whole images for the tests. InsertComment goes through InsertRow, so its values are
 * bound as well, and SampleImage takes its capture time from DateOf. The comparison and the sample
 * belong together: a test saves the sample, loads it again and hands both to the comparison.
 */
#include "records/images/tests/support/image_rows.h"

#include <gtest/gtest.h>

#include "platform/com/runtime.h"

namespace imagetest {

// Table and column names go into the statement as text, so they must come from the test itself;
// the values are bound. The row needs at least one column, or the lists in brackets would be
// empty.
int32_t InsertRow(ado::Connection& conn, const std::string& table, const Row& row) {
    std::string columns, marks;
    std::vector<com::Variant> values;
    for (const auto& [name, value] : row) {
        // Names and marks grow in step with the values: columns a and b give "a, b" and "?, ?".
        columns += (columns.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(value);
    }
    conn.Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", values);
    // Must follow the insert at once and on the same connection, since it gives the key of that
    // connection's last insert.
    return conn.Execute("SELECT @@IDENTITY")->Fields(0).Value().ToLong();
}

std::shared_ptr<ado::Recordset> OneRow(ado::Connection& conn, const std::string& sql,
                                       const std::vector<com::Variant>& params) {
    auto rs = conn.Execute(sql, params);
    // Not fatal, so the recordset is returned even when it is empty.
    EXPECT_FALSE(rs->Eof()) << sql;
    return rs;
}

double DateOf(int year, int month, int day, int hour, int minute, int second) {
    // Whole days plus the time as a part of a day: noon adds 0.5.
    return vb::DateSerial(year, month, day).days + vb::TimeSerial(hour, minute, second).days;
}

int32_t InsertComment(ado::Connection& conn, int32_t tabelID, int32_t objectID, const std::string& text,
                      const std::string& signature, double dates) {
    return InsertRow(conn, "Comments_T",
                     {{"dates", com::Variant::Date(dates)},
                      {"signature", com::Variant(signature)},
                      {"tabelID", com::Variant(tabelID)},
                      {"objectID", com::Variant(objectID)},
                      {"commentString", com::Variant(text)}});
}

}  // namespace imagetest

#include "records/images/cImage.h"

namespace imagetest {

// Each check is an EXPECT, so one run reports every property that differs. Pregnant is not
// compared; a test has to read its column.
void ExpectSameStoredProperties(const BXClass::cImage& e, const BXClass::cImage& a) {
#define BX_SAME(p) EXPECT_EQ(e.p, a.p) << #p
    BX_SAME(AnaRegionMod);
    BX_SAME(AnaRegion);
    BX_SAME(Laterality);
    BX_SAME(instanceUID);
    BX_SAME(seriesID);
    BX_SAME(studyID);
    BX_SAME(ImageNumberInSeries);
    BX_SAME(RootId);
    BX_SAME(DPIX);
    BX_SAME(DPIY);
    BX_SAME(MirrRotStatus);
    BX_SAME(dateTime);
    BX_SAME(PatID);
    BX_SAME(Approved);
    BX_SAME(sTeeth);
    BX_SAME(ImageType);
    BX_SAME(URL);
    BX_SAME(HWSourceTxt);
    BX_SAME(FrameNumber);
    BX_SAME(DicomStatus);
    BX_SAME(ApprInvert);
    BX_SAME(ApprContrast);
    BX_SAME(ApprBrightness);
    BX_SAME(ApprGamma);
    BX_SAME(RespPerson);
    BX_SAME(CapturePerson);
    BX_SAME(CRC);
    BX_SAME(ExposureTime_ms);
    BX_SAME(Current_mA);
    BX_SAME(Voltage_kV);
    BX_SAME(ApprCrop);
    BX_SAME(SubType);
    BX_SAME(DCMDerived);
#undef BX_SAME
}

// Properties that could be swapped get different values, such as seriesID 41 and studyID 42 or
// DPIX 600 and DPIY 601, so that a value written to the wrong column shows.
BXClass::cImage SampleImage() {
    BXClass::cImage img;
    img.AnaRegionMod = "T-51005";
    img.AnaRegion = "T-11170";
    img.Laterality = "R";
    img.instanceUID = "1.2.752.24.7.1234.5";
    img.seriesID = 41;
    img.studyID = 42;
    img.ImageNumberInSeries = 7;
    img.Pregnant = 2;
    img.RootId = 1;
    img.DPIX = 600;
    img.DPIY = 601;
    img.MirrRotStatus = 5;
    img.dateTime = DateOf(2006, 3, 7, 14, 5, 9);
    img.PatID = 1234;
    img.Approved = true;
    img.sTeeth = "11,12,48,";
    img.ImageType = BXClass::imggTypeDXIntraOral;
    img.URL = "1000_\\1234\\O'Brien Åsa.tif";
    img.HWSourceTxt = "Sensor µ" "2 'A'";
    img.FrameNumber = 3;
    img.DicomStatus = -2;
    img.ApprInvert = true;
    img.ApprContrast = -15;
    img.ApprBrightness = 20;
    img.ApprGamma = 130;
    img.RespPerson = "Dr O'Neil Ö" "berg";
    img.CapturePerson = "Nurse éè";
    img.CRC = "ABCD1234";
    img.ExposureTime_ms = 120;
    img.Current_mA = 7;
    img.Voltage_kV = 60;
    img.ApprCrop = "10;20;'300';400";
    img.SubType = 9;
    img.DCMDerived = 1;
    return img;
}

}  // namespace imagetest
