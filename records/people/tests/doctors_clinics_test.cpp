// Doctors and clinics on the host's database, on both engines.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "conn/Conn.h"
#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/user.h"
#include "platform/testing/expect_error.h"
#include "records/people/cClinics.h"
#include "records/people/cDoctors.h"
#include "records/people/tests/concurrent_writers.h"
#include "records/testing/host_database.h"
#include "reg/settings/Registry.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

// Accepts exactly 32 hexadecimal digits with no lower-case letter, so a GUID with dashes or braces
// fails. The cast to unsigned char is needed because the character functions are undefined for
// negative values.
bool IsGuid(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) return false;
    return true;
}

// Fixture of the tests that need tables. Each TEST_P runs once per engine named at the end, so the
// SQL written here has to work on both.
class DoctorsAndClinics : public hostdb::HostDatabaseTest {
protected:
    // Inserts with plain SQL instead of SaveDoctor, so that a test can store a GUID that is null,
    // blank or in lower case. The key is read on the same connection straight after the insert,
    // before another insert can replace the identity.
    int32_t AddDoctor(const std::string& last, const std::string& first, const Variant& guid) {
        conn_->Execute("INSERT INTO Doctor_T (DrLastName_NVC, DrFirstName_NVC, DrName_NVC, drGUID) VALUES (?, ?, ?, ?)",
                       {Variant(last), Variant(first), Variant("dr " + last), guid});
        return Scalar("SELECT @@IDENTITY").ToLong();
    }
    std::string DoctorColumn(const std::string& column, int32_t id) {
        return vb::CStr(Scalar("SELECT " + column + " FROM Doctor_T WHERE drID = " + std::to_string(id)));
    }
    // The table made again without its identity, so a new row comes back without a key.
    void WithoutIdentity(const std::string& tableName) {
        for (const auto& table : hostdb::Tables()) {
            if (table.name != tableName) continue;
            std::string ddl = "CREATE TABLE " + table.name + " (";
            // The first column becomes a plain INTEGER and the others text: columns a, b and c
            // give "a INTEGER, b VARCHAR(255), c VARCHAR(255)". An insert that leaves out the
            // first column then stores null there instead of a generated key.
            for (size_t i = 0; i < table.columns.size(); ++i)
                ddl += (i ? ", " : "") + table.columns[i].name + (i ? " VARCHAR(255)" : " INTEGER");
            conn_->Execute("DROP TABLE " + table.name);
            conn_->Execute(ddl + ")");
        }
    }
};

TEST(cDoctor, ClassesAreCreatedByProgID) {
    for (const char* progId : {"BXClass.cDoctor", "BXClass.cDoctors", "BXClass.cClinic", "BXClass.cClinics"})
        EXPECT_TRUE(com::CreateObject(progId)) << progId;
}

TEST(cDoctor, DicomNameJoinsTheNamePartsWithoutTrailingCarets) {
    struct Case {
        const char *last, *first, *prefix, *shortName, *expected;
    };
    // The parts follow the DICOM order last^first^middle^prefix. The middle name is empty in these
    // cases, which is why "John" and "Dr" stand two carets apart. The short name "JS" appears only
    // when last name, first name and prefix are all empty. A single space counts as a part, so
    // "Smith" with " " gives "Smith^ ".
    const std::vector<Case> cases = {
        {"Smith", "John", "Dr", "JS", "Smith^John^^Dr"}, {"Smith", "", "", "JS", "Smith"},
        {"", "John", "", "JS", "^John"},                  {"", "", "Dr", "JS", "^^^Dr"},
        {"", "", "", "JS", "JS"},                         {"", "", "", "", ""},
        {" Smith ", "John ", "", "JS", "Smith ^John "},   {"Smith", " ", "", "JS", "Smith^ "},
    };
    for (const auto& c : cases) {
        cDoctor d;
        d.DrLastName = c.last;
        d.DrFirstName = c.first;
        d.DrPrefix = c.prefix;
        d.DrName = c.shortName;
        EXPECT_EQ(d.GetDCMName(), c.expected) << c.last << "|" << c.first << "|" << c.prefix;
    }
}

TEST(cDoctors, GuidsAreNewUpperCaseHexadecimal) {
    cDoctors doctors;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string g = doctors.GetGUID();
        EXPECT_TRUE(IsGuid(g)) << g;
        seen.insert(g);
    }
    // The set drops repeats, so 200 entries mean that no two calls gave the same GUID.
    EXPECT_EQ(seen.size(), 200u);
}

TEST_P(DoctorsAndClinics, ADoctorIsInsertedOnceThenUpdatedAndStoredTrimmedAndCut) {
    cDoctor d;
    // The order of trimming and cutting shows here. The text has 74 characters; trimmed first and
    // then cut to 60 it is stored as 60 L's, while cutting first would leave two spaces and only
    // 58 L's.
    d.DrLastName = "  " + std::string(70, 'L') + "  ";
    d.DrFirstName = " O'Hara Åsa ";
    d.DrName = std::string(31, 'n');
    d.DrPrefix = std::string(25, 'p');
    d.DrContactInfo = std::string(300, 'c');
    d.DrType = drt_Remote;
    d.DrEMail = " mail ";
    d.drGUID = "ABC";
    d.DrLogin = "login";
    EXPECT_TRUE(d.SaveDoctor(conn_));
    ASSERT_GT(d.drID, 0);
    const int32_t id = d.drID;
    EXPECT_EQ(d.DrLastName, "  " + std::string(70, 'L') + "  ");  // the property keeps its text
    struct Case {
        const char* column;
        std::string stored;
    };
    // Names are stored trimmed, but DrEMail keeps its outer spaces. Each overlong text is cut to
    // its own limit: 60, 30, 20 or 255 characters.
    const std::vector<Case> cases = {
        {"DrLastName_NVC", std::string(60, 'L')},   {"DrFirstName_NVC", "O'Hara Åsa"},
        {"DrName_NVC", std::string(30, 'n')},       {"DrPrefix_NVC", std::string(20, 'p')},
        {"DrContactInfo_NVC", std::string(255, 'c')}, {"DrType_INT", "2"},
        {"DrEMail", " mail "},                       {"drGUID", "ABC"},
        {"DrLogin", "login"},
    };
    for (const auto& c : cases) EXPECT_EQ(DoctorColumn(c.column, id), c.stored) << c.column;

    // The object now carries the key from its first save, so this save must update that row. The
    // unchanged drID and the count of 1 prove that no second row was made.
    d.DrLastName = "Second";
    EXPECT_TRUE(d.SaveDoctor(conn_));
    EXPECT_EQ(d.drID, id);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Doctor_T").ToLong(), 1);
    cDoctor loaded;
    ASSERT_TRUE(loaded.LoadDoctor(id, conn_));
    EXPECT_EQ(loaded.DrLastName, "Second");
    EXPECT_EQ(loaded.DrFirstName, "O'Hara Åsa");
    EXPECT_EQ(loaded.DrType, drt_Remote);
    EXPECT_EQ(loaded.drGUID, "ABC");
    EXPECT_EQ(loaded.DrLogin, "login");
    // The prefix comes back as 20 characters, not the 25 set above, because the loaded object sees
    // the stored text.
    EXPECT_EQ(loaded.GetDCMName(), "Second^O'Hara Åsa^^" + std::string(20, 'p'));

    EXPECT_TRUE(loaded.DeleteDoctor(conn_));
    // Deleting removes the row but leaves the object's key as it was.
    EXPECT_EQ(loaded.drID, id);
    cDoctor gone;
    // Set beforehand to show that a load which finds no row leaves the fields alone.
    gone.DrName = "kept";
    EXPECT_FALSE(gone.LoadDoctor(id, conn_));
    EXPECT_EQ(gone.DrName, "kept");
}

// Loading a single doctor writes to the table when the GUID is missing: the new one is stored in
// the row before LoadDoctor returns.
TEST_P(DoctorsAndClinics, ADoctorWithoutGuidGetsOneStoredAtOnce) {
    const int32_t id = AddDoctor("Smith", "John", Variant::Null());
    cDoctor d;
    ASSERT_TRUE(d.LoadDoctor(id, conn_));
    EXPECT_TRUE(IsGuid(d.drGUID)) << d.drGUID;
    EXPECT_EQ(DoctorColumn("drGUID", id), d.drGUID);
    cDoctor again;
    // A second object reads the same GUID, so it came from the row and was not made afresh for
    // this load.
    ASSERT_TRUE(again.LoadDoctor(id, conn_));
    EXPECT_EQ(again.drGUID, d.drGUID);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Doctor_T").ToLong(), 1);

    // Found by the GUID in any letter case; a GUID with an apostrophe finds nothing.
    cDoctor byGuid;
    ASSERT_TRUE(byGuid.LoadDoctorOnGUID(vb::LCase(d.drGUID), conn_));
    EXPECT_EQ(byGuid.drID, id);
    EXPECT_EQ(byGuid.DrName, "dr Smith");
    EXPECT_FALSE(byGuid.LoadDoctorOnGUID("x' OR '1'='1", conn_));
    // Still the key of the earlier successful load, since a search that finds nothing does not
    // reset the object.
    EXPECT_EQ(byGuid.drID, id);

    // A stored lower-case GUID reads upper-cased.
    const int32_t lower = AddDoctor("Low", "Case", "abcdef0123456789abcdef0123456789");
    cDoctor l;
    ASSERT_TRUE(l.LoadDoctor(lower, conn_));
    EXPECT_EQ(l.drGUID, "ABCDEF0123456789ABCDEF0123456789");
}

TEST_P(DoctorsAndClinics, AGuidThatCannotBeMadeFailsTheLoad) {
    // A GUID of spaces counts as missing, so the load has to make one.
    const int32_t id = AddDoctor("Smith", "John", "  ");
    struct Case {
        const char* progId;
        std::function<void()> restore;
    };
    // Making a GUID needs both of these classes. Each case takes one away and carries the function
    // that registers it again.
    const std::vector<Case> cases = {
        {"BXreg.Registry", [] { com::RegisterClass("BXreg.Registry", com::FactoryOf<BXreg::Registry>()); }},
        {"BXConn.Conn", [] { com::RegisterClass("BXConn.Conn", com::FactoryOf<BXConn::Conn>()); }},
    };
    for (const auto& c : cases) {
        // The class registry is shared by the whole process, so the class must be put back before
        // the next case, or later tests would fail as well. The com::Error is caught inside the
        // loop so that restore is still reached.
        com::UnregisterClass(c.progId);
        cDoctor d;
        try {
            d.LoadDoctor(id, conn_);
            ADD_FAILURE() << c.progId;
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, com::errCantCreateObject) << c.progId;
            // rfind with position 0 can only match at the start, which makes this a "starts with"
            // check.
            EXPECT_EQ(e.Source.rfind("cDoctor.loadDoctor, ", 0), 0u) << e.Source;
        }
        c.restore();
        EXPECT_EQ(DoctorColumn("drGUID", id), "  ");  // nothing was saved
    }
    // With both classes back the same row loads and gets its GUID, so the failures above came from
    // the missing classes and not from the row.
    cDoctor d;
    ASSERT_TRUE(d.LoadDoctor(id, conn_));
    EXPECT_TRUE(IsGuid(d.drGUID));
}

TEST_P(DoctorsAndClinics, PatientCountCountsTheDoctorsPatients) {
    cDoctor d;
    d.DrLastName = "Smith";
    d.SaveDoctor(conn_);
    EXPECT_EQ(d.PatientCount(conn_), 0);
    for (int i = 0; i < 3; ++i)
        conn_->Execute("INSERT INTO Patient_T (PersonNr_CH, RespDoctor) VALUES (?, ?)",
                       {Variant("P" + std::to_string(i)), Variant(i < 2 ? d.drID : d.drID + 1)});
    EXPECT_EQ(d.PatientCount(conn_), 2);
    d.DeleteDoctor(conn_);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Patient_T").ToLong(), 3);  // the patients stay
}

TEST_P(DoctorsAndClinics, AllDoctorsLoadByNameWithGuidsInMemoryOnly) {
    // Inserted in an order that differs from the name order, so a list sorted by key would fail
    // the check below.
    const int32_t b = AddDoctor("Berg", "Anna", "abcdef0123456789abcdef0123456789");
    const int32_t a2 = AddDoctor("Adams", "Zoe", Variant::Null());
    const int32_t a1 = AddDoctor("Adams", "Bob", "FEDCBA9876543210FEDCBA9876543210");
    conn_->Execute("UPDATE Doctor_T SET DrType_INT = 3, DrEMail = 'e', DrLogin = 'l' WHERE drID = " + std::to_string(b));
    cDoctors doctors;
    // This item must be gone after the load. The lookup of "K0" further down proves it by raising
    // an error.
    doctors.Add(0, "stale", "", "", "", "", drt_Unknown, "K0");
    ASSERT_EQ(doctors.GetAllDoctors(conn_), 3);
    std::vector<int32_t> order;
    for (const auto& d : doctors) order.push_back(d->drID);
    // Sorted by last name and then first name: Adams Bob, Adams Zoe, Berg Anna.
    EXPECT_EQ(order, (std::vector<int32_t>{a1, a2, b}));
    // The lower-case "k" is deliberate, as keys are matched without regard to letter case.
    auto berg = doctors.Item(Variant("k" + std::to_string(b)));
    EXPECT_EQ(berg->drGUID, "ABCDEF0123456789ABCDEF0123456789");
    EXPECT_EQ(berg->DrType, drt_Web);
    EXPECT_EQ(berg->DrEMail, "e");
    EXPECT_EQ(berg->DrLogin, "l");
    EXPECT_EQ(berg->DrName, "dr Berg");
    // Position 1 is Bob Adams, whose DrType_INT was not set by the insert and reads as
    // drt_Unknown.
    EXPECT_EQ(doctors.Item(Variant(int32_t{1}))->DrType, drt_Unknown);
    const std::string inMemory = doctors.Item(Variant("K" + std::to_string(a2)))->drGUID;
    EXPECT_TRUE(IsGuid(inMemory));
    // Unlike LoadDoctor, loading the whole list does not write the GUID it makes, so the column is
    // still null.
    EXPECT_EQ(Scalar("SELECT drGUID FROM Doctor_T WHERE drID = " + std::to_string(a2)).IsNull(), true);
    doctors.GetAllDoctors(conn_);
    // As nothing was stored, the second load makes another GUID for the same doctor. Code that
    // needs a lasting one has to go through LoadDoctor.
    EXPECT_NE(doctors.Item(Variant("K" + std::to_string(a2)))->drGUID, inMemory);
    // An unknown key and a position past the end raise different errors; with three doctors
    // loaded, 4 is the first position out of range.
    EXPECT_EQ(ErrorOf([&] { doctors.Item(Variant("K0")); }), com::errInvalidProcedureCall);
    EXPECT_EQ(ErrorOf([&] { doctors.Item(Variant(int32_t{4})); }), com::errSubscriptOutOfRange);
    doctors.Remove(Variant(int32_t{1}));
    EXPECT_EQ(doctors.Count(), 2);
}

TEST_P(DoctorsAndClinics, TheFirstLoadOfNoClinicsAddsTheHeadquarters) {
    cClinics clinics;
    EXPECT_EQ(clinics.GetAllClinics(conn_), 1);
    auto hq = clinics.GetHQClinic(conn_);
    ASSERT_TRUE(hq);
    EXPECT_EQ(hq->ClinicName, "__HQ");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Clinic_T WHERE ClinicName = '__HQ'").ToLong(), 1);
    // Compares pointers: the clinic GetHQClinic returned is the very object the collection holds,
    // not a copy.
    EXPECT_EQ(clinics.Item(Variant("K" + std::to_string(hq->ID))), hq);
    // A fresh collection on the same table finds the row already there and adds no second one.
    EXPECT_EQ(cClinics().GetAllClinics(conn_), 1);  // added once

    // A clinic named __hq counts too; another name does not.
    conn_->Execute("UPDATE Clinic_T SET ClinicName = 'Main'");
    cClinics none;
    // The table still holds one clinic, now called "Main", so no headquarters is added and the
    // result is null.
    EXPECT_FALSE(none.GetHQClinic(conn_));
    conn_->Execute("UPDATE Clinic_T SET ClinicName = '__hq'");
    cClinics lower;
    ASSERT_TRUE(lower.GetHQClinic(conn_));
    EXPECT_EQ(lower.GetHQClinic(conn_)->ClinicName, "__hq");
}

TEST_P(DoctorsAndClinics, AClinicIsInsertedOnceThenUpdatedAndFoundByName) {
    cClinic c;
    c.ClinicName = std::string(60, 'M');
    c.OrgNumber = " 556677-8899 ";
    c.StreetAddress = "Storgatan 1, Åre";
    c.City = "O'Town";
    c.ZipCode = "123 45";
    c.Telephone = "+46";
    c.Remarks16 = std::string(55, 'r');
    EXPECT_TRUE(c.SaveClinic(conn_));
    ASSERT_GT(c.ID, 0);
    const int32_t id = c.ID;
    c.ClinicName = "Main Street Clinic";
    // Saved again with its key set, so the row is updated and the table still holds one clinic.
    EXPECT_TRUE(c.SaveClinic(conn_));
    EXPECT_EQ(c.ID, id);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Clinic_T").ToLong(), 1);

    cClinic loaded;
    ASSERT_TRUE(loaded.LoadClinic(id, conn_));
    EXPECT_EQ(loaded.ID, id);
    EXPECT_EQ(loaded.ClinicName, "Main Street Clinic");
    EXPECT_EQ(loaded.OrgNumber, "556677-8899");
    EXPECT_EQ(loaded.StreetAddress, "Storgatan 1, Åre");
    EXPECT_EQ(loaded.City, "O'Town");
    EXPECT_EQ(loaded.ZipCode, "123 45");
    EXPECT_EQ(loaded.Telephone, "+46");
    // 55 characters went in and 50 came back, the limit that the clinic's name meets below too.
    EXPECT_EQ(loaded.Remarks16, std::string(50, 'r'));
    c.ClinicName = std::string(60, 'M');
    c.SaveClinic(conn_);
    ASSERT_TRUE(loaded.LoadClinic(id, conn_));
    EXPECT_EQ(loaded.ClinicName, std::string(50, 'M'));
    // The short name is put back because the searches that follow look for it.
    c.ClinicName = "Main Street Clinic";
    c.SaveClinic(conn_);

    cClinics clinics;
    // No GetAllClinics call comes first, so the search itself has to load the clinics. It ignores
    // letter case, but the trailing space in the next search is enough to miss.
    auto found = clinics.ItemOnClinicName("main street clinic", conn_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ID, id);
    EXPECT_FALSE(clinics.ItemOnClinicName("main street clinic ", conn_));
    EXPECT_FALSE(clinics.ItemOnClinicName("Nowhere", conn_));
    // cClinics::Item gives null for an unknown key or position, where cDoctors::Item raises an
    // error. Callers have to test the pointer.
    EXPECT_FALSE(clinics.Item(Variant("K999")));
    EXPECT_FALSE(clinics.Item(Variant(int32_t{9})));
    EXPECT_EQ(clinics.Count(), 1);  // a table with clinics gains no headquarters

    EXPECT_TRUE(loaded.DeleteClinic(conn_));
    cClinic gone;
    gone.City = "kept";
    EXPECT_FALSE(gone.LoadClinic(id, conn_));
    EXPECT_EQ(gone.City, "kept");
    conn_->Execute("DROP TABLE Clinic_T");
    // Even with the table gone the search by name gives null, although GetAllClinics raises an
    // error in that situation.
    EXPECT_FALSE(cClinics().ItemOnClinicName("main street clinic", conn_));
}

TEST_P(DoctorsAndClinics, ASaveWithoutAKeyBackShowsABoxAndStillSucceeds) {
    struct Case {
        const char* table;
        std::function<bool()> save;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"Doctor_T", [&] { cDoctor d; d.DrName = "x"; return d.SaveDoctor(conn_); },
         "BXClass.SaveDoctor.Error. Me.drID=0"},
        {"Clinic_T", [&] { cClinic c; c.ClinicName = "x"; return c.SaveClinic(conn_); },
         "BXClass.cClinic.SaveClinic.Error. Me.ID=0"},
    };
    for (const auto& c : cases) {
        // The insert now succeeds without giving a key, which leaves the object's key at 0 and
        // leads to the message box.
        WithoutIdentity(c.table);
        // Made anew for each case, so the count of one box belongs to this save alone. The scope
        // directs message boxes to the scripted user while it lives.
        bx::ScriptedUser user;
        bx::UserScope scope(user);
        EXPECT_TRUE(c.save()) << c.table;
        ASSERT_EQ(user.boxes.size(), 1u) << c.table;
        EXPECT_EQ(user.boxes[0].box.text, c.text);
        EXPECT_EQ(bx::MessageBoxButtons(user.boxes[0].box.type), std::vector<int>{IDOK});
        // The row was written although its key is unknown, which is why the save still returns
        // true.
        EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + c.table).ToLong(), 1) << c.table;
    }
}

TEST_P(DoctorsAndClinics, ErrorsNameTheMemberBeforeTheirSource) {
    cDoctor doctor;
    cDoctors doctors;
    cClinic clinic;
    cClinics clinics;
    struct Case {
        const char* prefix;
        std::function<void()> call;
    };
    // Each member puts its own name in front of the source of the error it passes on. The spelling
    // is part of the check: "loadDoctor" starts with a small letter in the text though the method
    // does not.
    const std::vector<Case> cases = {
        {"cDoctor.PatientCount, ", [&] { doctor.PatientCount(conn_); }},
        {"cDoctor.DeleteDoctor, ", [&] { doctor.DeleteDoctor(conn_); }},
        {"cDoctor.SaveDoctor, ", [&] { doctor.SaveDoctor(conn_); }},
        {"cDoctor.loadDoctor, ", [&] { doctor.LoadDoctor(1, conn_); }},
        {"cDoctor.loadDoctorOnGUID, ", [&] { doctor.LoadDoctorOnGUID("A", conn_); }},
        {"cDoctors.GetAllDoctors, ", [&] { doctors.GetAllDoctors(conn_); }},
        {"cClinic.DeleteClinic, ", [&] { clinic.DeleteClinic(conn_); }},
        {"cClinic.SaveClinic, ", [&] { clinic.SaveClinic(conn_); }},
        {"cClinic.LoadClinic, ", [&] { clinic.LoadClinic(1, conn_); }},
        {"cClinics.GetAllClinics, ", [&] { clinics.GetAllClinics(conn_); }},
    };
    // With the three tables dropped, every call below fails with the same object-not-found error,
    // so the source is what tells the cases apart.
    for (const char* table : {"Doctor_T", "Patient_T", "Clinic_T"}) conn_->Execute(std::string("DROP TABLE ") + table);
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.prefix;
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, ado::errObjectNotFound) << c.prefix;
            EXPECT_EQ(e.Source.rfind(c.prefix, 0), 0u) << e.Source;
            EXPECT_GT(e.Source.size(), std::string(c.prefix).size()) << e.Source;  // the caught source follows
            EXPECT_FALSE(e.Description.empty());
        }
    }
}

TEST_P(DoctorsAndClinics, TwoConnectionsInsertingAtOnceEachGetTheirOwnKeys) {
    constexpr int kRows = 15;
    struct Saved {
        int32_t doctor, clinic;
        std::string name;
    };
    // Sized before the threads start, and each writer appends only to its own inner vector, so no
    // lock is needed.
    std::vector<std::vector<Saved>> saved(2);
    const auto failures = peopletest::RunWriters(2, [&] { return Connect(); }, [&](int w, const auto& mine) {
        for (int i = 0; i < kRows; ++i) {
            const std::string name = "W" + std::to_string(w) + "-" + std::to_string(i);
            cDoctor d;
            d.DrName = name;
            d.SaveDoctor(mine);
            cClinic c;
            c.ClinicName = name;
            c.SaveClinic(mine);
            saved[w].push_back({d.drID, c.ID, name});
        }
    });
    // One empty text per writer means that neither thread met an error.
    EXPECT_EQ(failures, std::vector<std::string>(2));
    std::set<int32_t> doctorKeys, clinicKeys;
    for (const auto& rows : saved) {
        for (const auto& s : rows) {
            doctorKeys.insert(s.doctor);
            clinicKeys.insert(s.clinic);
            // The name is looked up by the key the writer was given. Had a save returned the other
            // connection's key, the row found would carry the other writer's name.
            EXPECT_EQ(DoctorColumn("DrName_NVC", s.doctor), s.name);
            cClinic c;
            ASSERT_TRUE(c.LoadClinic(s.clinic, conn_));
            EXPECT_EQ(c.ClinicName, s.name);
        }
    }
    // Two writers with 15 rows each must give 30 different keys per table; a key handed out twice
    // would make the set smaller.
    EXPECT_EQ(doctorKeys.size(), static_cast<size_t>(2 * kRows));
    EXPECT_EQ(clinicKeys.size(), static_cast<size_t>(2 * kRows));
}

// Runs each TEST_P of the fixture against SQLite and PostgreSQL, with the engine's name in the
// test name.
INSTANTIATE_TEST_SUITE_P(All, DoctorsAndClinics, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
