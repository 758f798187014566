// Texts of any character survive the record classes: what another program
// stored reads back unchanged and is written back unchanged by a save, and
// what the classes write is what the engine's own client reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "records/images/cImage.h"
#include "records/people/cDoctor.h"
#include "records/people/cGlobalList.h"
#include "records/people/cPatient.h"
#include "records/studies/cSerie.h"
#include "records/studies/cStudy.h"
#include "records/studies/cUniCard.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[3];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

std::string Controls() {
    std::string s = "a";
    for (int c = 1; c < 32; ++c) s += static_cast<char>(c);
    return s + "\x7F" + "b";
}

const std::vector<std::string>& HostileTexts() {
    static const std::vector<std::string> texts = {
        "Müller Łukasz 😀",                  // outside Windows-1252, a four-byte character
        "𝔘𝔫𝔦𝔠𝔬𝔡𝔢 🦷🦷",                       // only four-byte characters
        "中文 עברית العربية Ελληνικά",
        "€ Š Ÿ ™ — “double” ‘single’",        // the code page's own high half
        "O'Brien \"quoted\" '' ; -- /* x */",  // quotes and what SQL reads as syntax
        Controls(),                            // every control character but NUL
        "\xEF\xBB\xBF" "bom \u200B zero width \u00A0 nbsp",
        "\u00C3\u00A4 vs \u00E4",              // "Ã¤" is two characters, "ä" one
    };
    return texts;
}

class Texts : public hostdb::HostDatabaseTest {
protected:
    // A text literal the engine's client reads from its UTF-8 bytes.
    std::string Literal(const std::string& text) const {
        return IsSqlite() ? "CAST(X'" + Hex(text) + "' AS TEXT)" : "convert_from(decode('" + Hex(text) + "', 'hex'), 'UTF8')";
    }
    std::string HexOf(const std::string& column) const {
        return IsSqlite() ? "hex(" + column + ")" : "upper(encode(convert_to(" + column + ", 'UTF8'), 'hex'))";
    }
    // The stored bytes of columns, as the engine's own client prints them:
    // a line per row, the columns' hex joined by "|".
    std::vector<std::string> Stored(const std::vector<std::string>& columns, const std::string& fromWhere) const {
        std::string select;
        for (const auto& c : columns) select += (select.empty() ? "" : ", ") + HexOf(c);
        const std::string out = NativeQuery("SELECT " + select + " " + fromWhere);
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(out.substr(from, nl - from));
        return lines;
    }
};

TEST_P(Texts, APatientAnotherProgramStoredLoadsAndSavesUnchanged) {
    const auto& texts = HostileTexts();
    std::string inserts;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        inserts += "INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC, LastName_NVC, Comments_NVC, "
                   "Address_NVC) VALUES (" + std::to_string(i + 1) + ", 'P" + std::to_string(i + 1) + "', " +
                   Literal(t) + ", " + Literal(t) + ", " + Literal(t) + ", " + Literal(t) + ");\n";
    }
    NativeQuery(inserts);
    for (size_t i = 0; i < texts.size(); ++i) {
        cPatient p;
        ASSERT_EQ(p.LoadOnPatientIDorPDBID(conn_, "P" + std::to_string(i + 1), 0), 1) << texts[i];
        EXPECT_EQ(p.FirstName, texts[i]);
        EXPECT_EQ(p.LastName, texts[i]);
        EXPECT_EQ(p.Comments, texts[i]);
        EXPECT_EQ(p.Address, texts[i]);
        EXPECT_EQ(p.Save(conn_), 0);  // unchanged
    }
    const auto rows = Stored({"FirstName_NVC", "LastName_NVC", "Comments_NVC", "Address_NVC"},
                             "FROM Patient_T ORDER BY PatientID");
    ASSERT_EQ(rows.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string h = Hex(texts[i]);
        EXPECT_EQ(rows[i], h + "|" + h + "|" + h + "|" + h) << texts[i];
    }
}

TEST_P(Texts, WhatTheClassesWriteIsWhatTheEnginesClientReads) {
    std::vector<int32_t> patients, lists, images;
    for (const auto& text : HostileTexts()) {
        cPatient p;
        p.PatientID = "N" + std::to_string(patients.size());
        p.FirstName = text;
        p.Save(conn_);
        ASSERT_GT(p.ID, 0);
        patients.push_back(p.ID);
        cPatient back;
        ASSERT_EQ(back.LoadOnPatientIDorPDBID(conn_, "", p.ID), 1);
        EXPECT_EQ(back.FirstName, text);

        cGlobalList list;
        list.ListID = gglID_CIDCodes;
        list.ListText = text;
        ASSERT_TRUE(list.Save(conn_));
        lists.push_back(list.GlobalListID);
        cGlobalList listBack;
        ASSERT_TRUE(listBack.GetGL(conn_, list.GlobalListID));
        EXPECT_EQ(listBack.ListText, text);

        cImage img;
        img.PatID = p.ID;
        img.addComment(text, text, vb::DateSerial(2024, 1, 2).days, false);
        img.Save(conn_);
        ASSERT_GT(img.ID, 0);
        images.push_back(img.ID);
        cImage imgBack;
        imgBack.ID = img.ID;
        imgBack.GetComments(conn_);
        ASSERT_EQ(imgBack.Comments()->Count(), 1);
        EXPECT_EQ(imgBack.Comments()->Item(com::Variant(1))->str, text);
        EXPECT_EQ(imgBack.Comments()->Item(com::Variant(1))->Signature, text);
    }
    const auto names = Stored({"FirstName_NVC"}, "FROM Patient_T ORDER BY PatientID");
    const auto listed = Stored({"ListText"}, "FROM GlobalList_T ORDER BY GlobalListID");
    const auto comments = Stored({"commentString", "signature"}, "FROM Comments_T ORDER BY objectID");
    const auto& texts = HostileTexts();
    ASSERT_EQ(names.size(), texts.size());
    ASSERT_EQ(listed.size(), texts.size());
    ASSERT_EQ(comments.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(names[i], Hex(texts[i])) << texts[i];
        EXPECT_EQ(listed[i], Hex(texts[i])) << texts[i];
        EXPECT_EQ(comments[i], Hex(texts[i]) + "|" + Hex(texts[i])) << texts[i];
    }
}

TEST_P(Texts, ACutTextEndsOnACharacterBoundary) {
    // 254 characters and a four-byte character that would take units 255 and 256.
    cPatient p;
    p.PatientID = "CUT";
    std::string other = std::string(254, 'x') + "😀";
    p.OtherIDs()->Add(other, 0);
    p.Save(conn_);
    cPatient q;
    q.PatientID = "FITS";
    std::string fits = std::string(253, 'y') + "😀";
    q.OtherIDs()->Add(fits, 0);
    q.Save(conn_);
    EXPECT_EQ(Stored({"OtherIDs"}, "FROM Patient_T ORDER BY PatientID"),
              (std::vector<std::string>{Hex(std::string(254, 'X')), Hex(std::string(253, 'Y') + "😀")}));
}

// Rows an older program wrote in Windows-1252 read as their characters. The
// server holds characters, so they are found by their texts too and a save
// of what was loaded keeps one row. The file keeps the bytes as written:
// nothing the host stored is rewritten, and keys find those rows.
TEST_P(Texts, APatientDoctorAndImageAnOlderProgramWroteReadAsTheirCharacters) {
    const std::string personNr = "SJ\xD6" "BERG-1", lastName = "Sj\xF6" "berg", guid = "{\xC5" "BC-1}",
                      uid = "1.2.\xE9";
    WriteInCodePage(
        "INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC, LastName_NVC) "
        "VALUES (3, '" + personNr + "', 'J\xF6rg', '" + lastName + "');\n"
        "INSERT INTO Doctor_T (drID, DrName_NVC, DrLastName_NVC, drGUID) "
        "VALUES (5, 'Dr. \xC5ngstr\xF6m', '\xC5ngstr\xF6m', '" + guid + "');\n"
        "INSERT INTO ImageBild_T (ImageBildID, PatientID, RootId, SOPInstanceUID_NVC, Comments_NVC) "
        "VALUES (7, 3, 1, '" + uid + "', 'K\xF6rper')");
    auto conn = Connect();

    cPatient byKey;
    ASSERT_EQ(byKey.LoadOnPatientIDorPDBID(conn, "", 3), 1);
    EXPECT_EQ(byKey.PatientID, "SJÖBERG-1");
    EXPECT_EQ(byKey.FirstName, "Jörg");
    EXPECT_EQ(byKey.LastName, "Sjöberg");
    cDoctor doctorByKey;
    ASSERT_TRUE(doctorByKey.LoadDoctor(5, conn));
    EXPECT_EQ(doctorByKey.drGUID, "{ÅBC-1}");
    EXPECT_EQ(doctorByKey.DrLastName, "Ångström");
    cImage image;
    ASSERT_TRUE(image.GetImage(conn, 7));
    EXPECT_EQ(image.instanceUID, "1.2.é");

    if (IsSqlite()) {
        EXPECT_EQ(Stored({"PersonNr_CH", "LastName_NVC"}, "FROM Patient_T"),
                  std::vector<std::string>{Hex(personNr) + "|" + Hex(lastName)});
        EXPECT_EQ(Stored({"drGUID"}, "FROM Doctor_T"), std::vector<std::string>{Hex(guid)});
        EXPECT_EQ(Stored({"SOPInstanceUID_NVC"}, "FROM ImageBild_T"), std::vector<std::string>{Hex(uid)});
        return;
    }

    // Each is looked up as a host does and saved unchanged.
    cPatient patient;
    patient.PatientID = "SJÖBERG-1";
    EXPECT_EQ(patient.LoadOnPatientIDorPDBID(conn, "sjÖberg-1", 0), 1);
    EXPECT_EQ(patient.ID, 3);
    EXPECT_EQ(patient.FirstName, "Jörg");
    EXPECT_EQ(patient.Save(conn), 0);

    cDoctor doctor;
    doctor.drGUID = "{ÅBC-1}";
    EXPECT_TRUE(doctor.LoadDoctorOnGUID("{Åbc-1}", conn));
    EXPECT_EQ(doctor.drID, 5);
    EXPECT_EQ(doctor.DrLastName, "Ångström");
    EXPECT_TRUE(doctor.SaveDoctor(conn));

    image.SaveEx(false, conn);  // looked up by its UID
    EXPECT_EQ(image.ID, 7);

    EXPECT_EQ(NativeQuery("SELECT PatientID, PersonNr_CH, LastName_NVC FROM Patient_T"), "3|SJÖBERG-1|Sjöberg\n");
    EXPECT_EQ(NativeQuery("SELECT drID, drGUID, DrName_NVC FROM Doctor_T"), "5|{ÅBC-1}|Dr. Ångström\n");
    EXPECT_EQ(NativeQuery("SELECT ImageBildID, SOPInstanceUID_NVC, Comments_NVC FROM ImageBild_T"),
              "7|1.2.é|Körper\n");
}

// A save finds the row an older program wrote in Windows-1252 by its key
// before it inserts, on the file database too: the patient, image, study and
// series saved unchanged keep one row each, and the patient's number keeps
// the bytes it was written with. A key whose Windows-1252 bytes are the
// UTF-8 of another text ("Ã©" and "é") never finds that text's row.
TEST_P(Texts, ASaveFindsTheRowAnOlderProgramWroteByItsKeyBeforeItInserts) {
    WriteInCodePage("INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC) VALUES (3, '\xC5" "B12', 'Ann');\n"
                    "INSERT INTO ImageBild_T (ImageBildID, PatientID, RootId, SOPInstanceUID_NVC) "
                    "VALUES (7, 3, 1, '1.2.\xE9');\n"
                    "INSERT INTO Study_T (Study_ID, PatientID, StudyInstanceUID) VALUES (8, 3, '1.3.\xE9');\n"
                    "INSERT INTO Series_T (Series_ID, Study_ID, SeriesInstanceUID) VALUES (9, 8, '1.4.\xE9')");
    conn_->Execute("INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC) VALUES (4, ?, 'Eve')",
                   {com::Variant("Xé")});
    conn_->Execute("INSERT INTO ImageBild_T (ImageBildID, PatientID, RootId, SOPInstanceUID_NVC) VALUES (10, 4, 1, ?)",
                   {com::Variant("1.5.é")});
    const auto rows = [&](const char* table) { return Scalar(std::string("SELECT COUNT(*) FROM ") + table).ToLong(); };

    // Loaded by its key and saved unchanged, twice.
    for (int i = 0; i < 2; ++i) {
        cPatient patient;
        ASSERT_EQ(patient.LoadOnPatientIDorPDBID(conn_, "", 3), 1);
        EXPECT_EQ(patient.PatientID, "ÅB12");
        patient.Save(conn_);
        EXPECT_EQ(patient.ID, 3);
    }
    EXPECT_EQ(rows("Patient_T"), 2);
    EXPECT_EQ(Scalar("SELECT FirstName_NVC FROM Patient_T WHERE PatientID = 3").ToString(), "Ann");
    cImage image;
    ASSERT_TRUE(image.GetImage(conn_, 7));
    EXPECT_EQ(image.instanceUID, "1.2.é");
    image.SaveEx(false, conn_);
    EXPECT_EQ(image.ID, 7);
    cImage byUid;
    byUid.instanceUID = "1.2.é";
    byUid.PatID = 3;
    byUid.SaveEx(false, conn_);
    EXPECT_EQ(byUid.ID, 7);
    EXPECT_EQ(rows("ImageBild_T"), 2);
    cStudy study;
    study.instanceUID = "1.3.é";
    study.PatientID = 3;
    EXPECT_TRUE(study.savestudy(false, conn_));
    EXPECT_EQ(study.ID, 8);
    EXPECT_EQ(rows("Study_T"), 1);
    cSerie series;
    series.instanceUID = "1.4.é";
    series.studyID = 8;
    EXPECT_TRUE(series.SaveSeries(false, conn_));
    EXPECT_EQ(series.ID, 9);
    EXPECT_EQ(rows("Series_T"), 1);

    // "Ã©" is not "é": each is a new row, and the others stay as they were.
    cPatient other;
    other.PatientID = "XÃ©";
    other.FirstName = "New";
    other.Save(conn_);
    EXPECT_NE(other.ID, 4);
    EXPECT_EQ(rows("Patient_T"), 3);
    cImage otherImage;
    otherImage.instanceUID = "1.5.Ã©";
    otherImage.PatID = 4;
    otherImage.SaveEx(false, conn_);
    EXPECT_NE(otherImage.ID, 10);
    EXPECT_EQ(rows("ImageBild_T"), 3);
    EXPECT_EQ(Stored({"PersonNr_CH", "FirstName_NVC"}, "FROM Patient_T WHERE PatientID = 4"),
              std::vector<std::string>{Hex("Xé") + "|" + Hex("Eve")});
    EXPECT_EQ(Stored({"SOPInstanceUID_NVC"}, "FROM ImageBild_T WHERE ImageBildID = 10"),
              std::vector<std::string>{Hex("1.5.é")});
    if (IsSqlite()) {
        EXPECT_EQ(Stored({"PersonNr_CH"}, "FROM Patient_T WHERE PatientID = 3"),
                  std::vector<std::string>{Hex("\xC5" "B12")});
    }
}

// Beside the older row, the file database may hold the second, UTF-8 row a
// previous version inserted on an unchanged save. A save then takes the
// exact row, as a load by the key does, and changes that row only; the
// older patient and image keep every byte. ("£" is A3 in Windows-1252, C2 A3
// in UTF-8: the older row comes first in the key's order and in the table's.)
TEST_P(Texts, ASaveBesideADuplicateOfAnOlderRowChangesOnlyTheExactRow) {
    if (!IsSqlite()) return;  // the server holds characters: the two rows are one text there
    WriteInCodePage("INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC, LastName_NVC, Address_NVC) "
                    "VALUES (3, '\xA3" "B12', 'Ann', 'Old', 'Old street 1');\n"
                    "INSERT INTO ImageBild_T (ImageBildID, PatientID, RootId, SOPInstanceUID_NVC, Comments_NVC) "
                    "VALUES (7, 3, 1, '1.2.\xA3', 'old')");
    conn_->Execute("INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC) VALUES (5, ?, '')",
                   {com::Variant("£B12")});
    conn_->Execute("INSERT INTO ImageBild_T (ImageBildID, PatientID, RootId, SOPInstanceUID_NVC) VALUES (11, 5, 1, ?)",
                   {com::Variant("1.2.£")});
    const std::vector<std::string> older = {Hex("\xA3" "B12") + "|" + Hex("Ann") + "|" + Hex("Old") + "|" +
                                            Hex("Old street 1")};
    const auto olderPatient = [&] {
        return Stored({"PersonNr_CH", "FirstName_NVC", "LastName_NVC", "Address_NVC"},
                      "FROM Patient_T WHERE PatientID = 3");
    };

    cPatient loaded;
    ASSERT_EQ(loaded.LoadOnPatientIDorPDBID(conn_, "£B12", 0), 1);
    ASSERT_EQ(loaded.ID, 5);
    loaded.FirstName = "Eve";
    loaded.LastName = "New";
    loaded.Save(conn_);
    EXPECT_EQ(loaded.ID, 5);
    EXPECT_EQ(olderPatient(), older);
    EXPECT_EQ(Stored({"FirstName_NVC", "LastName_NVC"}, "FROM Patient_T WHERE PatientID = 5"),
              std::vector<std::string>{Hex("Eve") + "|" + Hex("New")});
    // A patient saved by its number alone finds the same row.
    cPatient byNumber;
    byNumber.PatientID = "£B12";
    byNumber.FirstName = "Eva";
    byNumber.Save(conn_);
    EXPECT_EQ(byNumber.ID, 5);
    EXPECT_EQ(olderPatient(), older);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Patient_T").ToLong(), 2);

    cImage image;
    image.instanceUID = "1.2.£";
    image.PatID = 5;
    image.SaveEx(false, conn_);
    EXPECT_EQ(image.ID, 11);
    EXPECT_EQ(Stored({"SOPInstanceUID_NVC", "Comments_NVC", "PatientID"}, "FROM ImageBild_T WHERE ImageBildID = 7"),
              std::vector<std::string>{Hex("1.2.\xA3") + "|" + Hex("old") + "|" + Hex("3")});
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ImageBild_T").ToLong(), 2);
}

// Loads by a text find the rows an older program wrote with it in
// Windows-1252, as a save does, on the file database too: a patient and its
// cards by the person number, a study and a series by UID, a doctor by GUID.
// Beside a UTF-8 row of the same UID the load takes that row, as the save
// does; on the server, which holds characters, the two are one text and both
// take the first by key.
TEST_P(Texts, LoadsByTextFindTheRowsAnOlderProgramWroteWithIt) {
    cPatient patient, lone;
    patient.PatientID = "OLD1";
    patient.FirstName = "Ann";
    patient.Save(conn_);
    lone.PatientID = "OLD2";
    lone.Save(conn_);
    cStudy study;
    study.instanceUID = "1.3.1";
    study.PatientID = patient.ID;
    ASSERT_TRUE(study.savestudy(false, conn_));
    cSerie series, older, exact;
    series.instanceUID = "1.4.1";
    series.studyID = study.ID;
    ASSERT_TRUE(series.SaveSeries(false, conn_));
    older.instanceUID = "1.5.1";
    older.studyID = 99;
    ASSERT_TRUE(older.SaveSeries(false, conn_));
    exact.instanceUID = "1.5.é";
    exact.studyID = 99;
    ASSERT_TRUE(exact.SaveSeries(false, conn_));
    cImage image;  // keeps the series in the card list
    image.PatID = patient.ID;
    image.seriesID = series.ID;
    image.URL = "a.tif";
    image.Save(conn_);
    cDoctor doctor;
    doctor.drGUID = "{OLD}";
    doctor.DrLastName = "Ångström";
    ASSERT_TRUE(doctor.SaveDoctor(conn_));
    const double created = vb::DateSerial(2024, 5, 3).days;
    conn_->Execute("INSERT INTO ImageCard_T (PatientID, ICName, ICDateCreated, ICLastUpdate, ICDescription) "
                   "VALUES (?, 'K1', ?, ?, '')",
                   {com::Variant(patient.ID), com::Variant::Date(created), com::Variant::Date(created)});
    const int32_t card = Scalar("SELECT MAX(ImageCardID) FROM ImageCard_T").ToLong();
    const auto where = [](const char* key, int32_t id) {
        return " WHERE " + std::string(key) + " = " + std::to_string(id) + ";\n";
    };
    WriteInCodePage("UPDATE Patient_T SET PersonNr_CH = '\xC5" "B12'" + where("PatientID", patient.ID) +
                    "UPDATE Patient_T SET PersonNr_CH = '\xD6" "B13'" + where("PatientID", lone.ID) +
                    "UPDATE Study_T SET StudyInstanceUID = '1.3.\xE9'" + where("Study_ID", study.ID) +
                    "UPDATE Series_T SET SeriesInstanceUID = '1.4.\xE9'" + where("Series_ID", series.ID) +
                    "UPDATE Series_T SET SeriesInstanceUID = '1.5.\xE9'" + where("Series_ID", older.ID) +
                    "UPDATE Doctor_T SET drGUID = '{\xC5" "BC-1}'" + where("drID", doctor.drID));
    ASSERT_LT(older.ID, exact.ID);  // the older row comes first by key
    const int32_t sameOne = IsSqlite() ? exact.ID : older.ID;

    struct Load {
        const char* what;
        std::function<int32_t()> found;  // the key of the row loaded, 0 for none
        int32_t expected;
    };
    const std::vector<Load> loads = {
        {"a patient by its number", [&] {
             cPatient p;
             if (p.LoadOnPatientIDorPDBID(conn_, "Åb12", 0) != 1) return 0;
             EXPECT_EQ(p.PatientID, "ÅB12");
             EXPECT_EQ(p.FirstName, "Ann");
             return p.ID;
         }, patient.ID},
        {"a study by its UID", [&] {
             cStudy s;
             if (!s.loadStudy("1.3.é", conn_)) return 0;
             EXPECT_EQ(s.instanceUID, "1.3.é");
             return s.ID;
         }, study.ID},
        {"a series by its UID", [&] {
             cSerie s;
             return s.loadSeries("1.4.é", conn_) ? s.ID : 0;
         }, series.ID},
        {"a series beside a UTF-8 row of its UID", [&] {
             cSerie s;
             return s.loadSeries("1.5.é", conn_) ? s.ID : 0;
         }, sameOne},
        {"the series the save takes there", [&] {
             cSerie s;
             s.instanceUID = "1.5.é";
             s.studyID = 99;
             return s.SaveSeries(false, conn_) ? s.ID : 0;
         }, sameOne},
        {"a doctor by its GUID", [&] {
             cDoctor d;
             if (!d.LoadDoctorOnGUID("{Åbc-1}", conn_)) return 0;
             EXPECT_EQ(d.drGUID, "{ÅBC-1}");
             return d.drID;
         }, doctor.drID},
        {"a patient's cards by its number", [&] {
             cUniCards list;
             const int32_t found = list.GetICAndSEList4Patient(conn_, "ÅB12");
             std::vector<std::string> keys;
             for (const auto& entry : list) keys.push_back(entry->Key);
             EXPECT_EQ(keys, (std::vector<std::string>{"IC" + std::to_string(card), "SE" + std::to_string(series.ID)}));
             return found;
         }, patient.ID},
        {"a patient without cards by its number", [&] {
             cUniCards list;
             const int32_t found = list.GetICAndSEList4Patient(conn_, "ÖB13");
             EXPECT_EQ(list.Count(), 0);
             return found;
         }, lone.ID},
    };
    for (const Load& load : loads) {
        SCOPED_TRACE(load.what);
        EXPECT_EQ(load.found(), load.expected);
    }
    if (IsSqlite()) {  // the keys keep the bytes they were written with
        EXPECT_EQ(Stored({"PersonNr_CH"}, "FROM Patient_T ORDER BY PatientID"),
                  (std::vector<std::string>{Hex("\xC5" "B12"), Hex("\xD6" "B13")}));
        EXPECT_EQ(Stored({"SeriesInstanceUID"}, "FROM Series_T ORDER BY Series_ID"),
                  (std::vector<std::string>{Hex("1.4.\xE9"), Hex("1.5.\xE9"), Hex("1.5.é")}));
    }
}

// Beside a patient of the exact number, the row an older program wrote with
// it in Windows-1252 is another patient's on the file database: the card list
// by the number is the exact patient's alone, as a load and a save take it.
// On the server, which holds characters, the two rows hold one number and
// both patients' cards are listed.
TEST_P(Texts, CardsBesideAnOlderRowOfTheNumberAreTheExactPatientsAlone) {
    cPatient exact, older;
    older.PatientID = "OLD3";
    older.Save(conn_);
    exact.PatientID = "ÅB14";
    exact.FirstName = "Ann";
    exact.Save(conn_);
    ASSERT_GT(older.ID, 0);
    ASSERT_GT(exact.ID, older.ID);
    WriteInCodePage("UPDATE Patient_T SET PersonNr_CH = '\xC5" "B14' WHERE PatientID = " + std::to_string(older.ID) +
                    ";\n");
    std::vector<std::string> cards;
    // The older patient's card is the older one, the last in the list's order.
    for (const auto& [patient, day] : {std::pair{exact.ID, 5}, std::pair{older.ID, 3}}) {
        const double created = vb::DateSerial(2024, 5, day).days;
        conn_->Execute("INSERT INTO ImageCard_T (PatientID, ICName, ICDateCreated, ICLastUpdate, ICDescription) "
                       "VALUES (?, 'K', ?, ?, '')",
                       {com::Variant(patient), com::Variant::Date(created), com::Variant::Date(created)});
        cards.push_back("IC" + std::to_string(Scalar("SELECT MAX(ImageCardID) FROM ImageCard_T").ToLong()));
    }
    // The load's patient: on the server the first of the two by key.
    cPatient loaded;
    ASSERT_EQ(loaded.LoadOnPatientIDorPDBID(conn_, "ÅB14", 0), 1);
    EXPECT_EQ(loaded.ID, IsSqlite() ? exact.ID : older.ID);

    cUniCards list;
    const int32_t found = list.GetICAndSEList4Patient(conn_, "ÅB14");
    std::vector<std::string> keys;
    for (const auto& entry : list) keys.push_back(entry->Key);
    if (IsSqlite()) {
        EXPECT_EQ(Stored({"PersonNr_CH"}, "FROM Patient_T WHERE PatientID = " + std::to_string(older.ID)),
                  std::vector<std::string>{Hex("\xC5" "B14")});
        EXPECT_EQ(keys, std::vector<std::string>{cards[0]});
        EXPECT_EQ(found, exact.ID);
    } else {
        EXPECT_EQ(keys, cards);
        EXPECT_EQ(found, older.ID);
    }
}

INSTANTIATE_TEST_SUITE_P(All, Texts, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
