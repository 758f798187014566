/*
 * Stores one placed image with its manipulations and reads the manipulations back. Save either
 * deletes the rows of both tables or writes the image row and then calls SaveManipulations, which
 * needs the ID that an insert has just set. SaveManipulations replaces the stored list as a whole
 * and notes the cosmetic parameter before and after. When the two differ and its own transaction
 * has committed, DeleteCosmeticFile removes the old file, using CosmeticFile to turn the parameter
 * into a path below its root.
 */
#include "records/studies/cImagecardAttribute.h"

#include <cmath>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/win32/codepage.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/message.h"
#include "records/images/BoundStatement.h"
#include "records/modGeneral.h"
#include "records/people/Class1.h"

namespace BXClass {
namespace {

const com::ClassRegistrar g_registrar("BXClass.cImagecardAttribute", com::FactoryOf<cImagecardAttribute>());

using com::Variant;
using modGeneral::NullToZero;
using modGeneral::TextOf;

constexpr int32_t kRootIdLength = 3;
// Keeps SequenceNo within a signed 16-bit number.
constexpr int32_t kMaxStoredManipulations = INT16_MAX;

// The cosmetic file of a replaced parameter goes; nothing it meets reaches
// the caller, as the rows are already written.
void DeleteCosmeticFile(const std::shared_ptr<ado::Connection>& conn, const std::string& parameter) {
    try {
        // The root's number is the first three characters, not bytes.
        const std::string root = modGeneral::LeftText(parameter, kRootIdLength);
        // Val reads the digits at the front, so "012" gives root 12, and text without a number
        // gives 0.
        const auto rootId = static_cast<int32_t>(vb::Val(root));
        Class1 roots;
        // root.size() counts the bytes of those three characters, so the cut falls between
        // characters even when they are multi-byte. "012\a\b.bmp" leaves "\a\b.bmp"; a parameter
        // of three characters or fewer leaves an empty path, for which CosmeticFile returns "".
        const std::string file = CosmeticFile(roots.GetRootOnID(conn, rootId), parameter.substr(root.size()));
        if (file.empty()) return;
        // File names speak the code page; a name it cannot spell names no file.
        const std::string ansi = bx::Utf8ToAnsi(file);
        // Converted there and back, a name with characters the code page lacks comes out changed.
        // Without this test the changed name could match some other file, which would then be
        // deleted.
        if (bx::AnsiToUtf8(ansi) != bx::ValidUtf8(file)) return;
        scripting::FileSystemObject fso;
        // The false means no force: a read-only file is left in place.
        if (fso.FileExists(ansi)) fso.DeleteFile(ansi, false);
    } catch (const com::Error&) {
    }
}

}  // namespace

// Works on the text alone and does not look at the disk. With root "D:\img", the path "\a\b.bmp"
// gives "D:\img\a\b.bmp", while "a\..\b.bmp" gives "".
std::string CosmeticFile(const std::string& rootFolder, const std::string& storedPath) {
    // Joined to the root with a backslash, a path that starts with one still
    // lies below the root (the doubled separator is one), so it starts there.
    const size_t start = storedPath.find_first_not_of("\\/");
    // With an empty root the result would start with a backslash and so point into the current
    // drive. A path made of separators alone names no file.
    if (rootFolder.empty() || start == std::string::npos) return {};
    const std::string relativePath = storedPath.substr(start);
    // The colon shuts out drives such as "C:"; "*" and "?" must go because DeleteFile would expand
    // them and could take several files.
    if (relativePath.find_first_of(":*?\"<>|") != std::string::npos) return {};
    std::string part;
    // The loop runs one step past the last character, so the part after the final separator is
    // tested too: "a\.." is checked as "a" and then "..".
    for (std::size_t i = 0; i <= relativePath.size(); ++i) {
        if (i == relativePath.size() || relativePath[i] == '\\' || relativePath[i] == '/') {
            // Trimmed because Windows drops spaces at the end of a path part, which would make "..
            // " climb as ".." does. A name that merely begins with dots, such as "..a", passes.
            if (vb::Trim(part) == "..") return {};
            part.clear();
        } else {
            part += relativePath[i];
        }
    }
    // back() is valid here: relativePath begins at a character that is no separator, so it is not
    // empty. A separator at the end would name a folder instead of a file.
    const char last = relativePath.back();
    if (last == '\\' || last == '/') return {};
    return rootFolder + "\\" + relativePath;
}

bool cImagecardAttribute::Save(const std::shared_ptr<ado::Connection>& conn) {
    ado::Connection& c = Require(conn);
    if (ToBeDeleted) {
        // A negative ID sends no statement and still returns true. The object itself keeps its ID
        // and its list after the rows are gone.
        if (ID >= 0) {
            c.Execute("DELETE FROM ImageAttribute_T WHERE ImageattributeID = ?;", {Variant(ID)});
            c.Execute("DELETE FROM ImageManipulation_T WHERE ImageAttributeID = ?;", {Variant(ID)});
        }
        return true;
    }
    if (ID > 0) {
        // The update leaves the columns alone that the insert below fills with zero, such as
        // IAContrast and IAZoom, so values stored there survive.
        const BoundStatement update = UpdateStatement("ImageAttribute_T",
                                                      {{"ImageCardID", Variant(ICID)},
                                                       {"ImageBildID", Variant(ImageID)},
                                                       {"IAFullviewWidth", Variant(IAWidth)},
                                                       {"IAFullViewHeight", Variant(IAHeight)},
                                                       {"IAFullViewPosX", Variant(IAPosX)},
                                                       {"IAFullViewPosY", Variant(IAPosY)},
                                                       {"IASequence", Variant(IASequence)},
                                                       {"IAMirrRotStatus", Variant(IAMirrRotStatus)},
                                                       {"IAComments", Variant(IAComments)}},
                                                      "ImageAttributeId", Variant(ID));
        c.Execute(update.sql, update.parameters);
        // The host's queued events run here, before the list is rewritten.
        bx::DoEvents();
    } else {
        // Shared by the columns this class has no field for; a new row holds 0 in them instead of
        // Null.
        const Variant zero(int32_t{0});
        const BoundStatement insert = InsertStatement(
            "ImageAttribute_T",
            {{"ImageCardId", Variant(ICID)},        {"ImageBildId", Variant(ImageID)},
             {"IAFullViewWidth", Variant(IAWidth)}, {"IAFullViewHeight", Variant(IAHeight)},
             {"IAFullViewPosX", Variant(IAPosX)},   {"IAFullViewPosY", Variant(IAPosY)},
             {"IAContrast", zero},                  {"IABrightness", zero},
             {"IAInvert", zero},                    {"IARotation", zero},
             {"IASharpen", zero},                   {"IASoften", zero},
             {"IAZoom", zero},                      {"IAGamma", zero},
             {"IAHorizontalMirror", zero},          {"IAVerticalMirror", zero},
             {"IAHistoEqualize", zero},             {"IAStretchIntensity", zero},
             {"IAHistogram", zero},                 {"IASequence", Variant(IASequence)},
             {"IAComments", Variant(IAComments)},   {"IAMirrRotStatus", Variant(IAMirrRotStatus)},
             {"IAColorized", zero},                 {"IAAttCorr", zero}});
        ID = InsertReturningKey(c, insert.sql, insert.parameters, "ImageAttributeID");
    }
    // The list is read here, after the queued events of an update have run, so a change they make
    // to it is stored as well.
    SaveManipulations(conn);
    return true;
}

// The list is not emptied first, so a second call on the same object doubles it. Call it on a new
// object or after setting an empty collection.
bool cImagecardAttribute::LoadImageManipulations(const std::shared_ptr<ado::Connection>& conn) {
    try {
        // Rows that share a SequenceNo come in the order of their keys, which keeps the result the
        // same from one load to the next.
        auto rs = modGeneral::OpenQuery(
            "SELECT * FROM ImageManipulation_T WHERE ImageAttributeID = ? ORDER BY SequenceNo, ImageManipulationID;",
            {Variant(ID)}, conn, false);
        for (; !rs->Eof(); rs->MoveNext()) {
            auto m = std::make_shared<cImageManipulation>();
            m->ImageManipulationID = NullToZero(rs->Fields("ImageManipulationID").Value()).ToLong();
            m->SetManipulationType(NullToZero(rs->Fields("Type").Value()).ToLong());
            m->LongParameter = NullToZero(rs->Fields("LongParameter").Value()).ToLong();
            m->StringParameter = vb::Trim(TextOf(rs->Fields("StringParameter").Value()));
            // Added after its last field has been read, so a row that fails leaves no half-filled
            // entry in the list.
            manipulations_->Add(m);
        }
        rs->Close();
        return true;
    } catch (const com::Error&) {
        return false;
    }
}

void cImagecardAttribute::SaveManipulations(const std::shared_ptr<ado::Connection>& conn) {
    ado::Connection& c = Require(conn);
    // Declared outside the transaction because they are compared after the commit. Both sides of
    // that comparison are trimmed, so blanks around the name do not count as a change. If the list
    // has no cosmetic entry, newCosmetic stays empty and the old file goes.
    std::string oldCosmetic, newCosmetic;
    // One commit for the whole list, not one per row; inside the host's open
    // transaction the list is written there, and the host commits or rolls back.
    const bool committed = modGeneral::WithinTransaction(c, [&] {
        // Must come before the DELETE, since the old file's name is kept in these rows. If several
        // rows are cosmetic, the last one read counts.
        auto rs = c.Execute("SELECT Type, StringParameter FROM ImageManipulation_T WHERE ImageAttributeID = ?;",
                            {Variant(ID)});
        for (; !rs->Eof(); rs->MoveNext()) {
            if (NullToZero(rs->Fields("Type").Value()).ToLong() == ManCosmetic) {
                oldCosmetic = vb::Trim(TextOf(rs->Fields("StringParameter").Value()));
            }
        }
        rs->Close();
        // Runs for an empty list too, which is how removing the last manipulation reaches the
        // database.
        c.Execute("DELETE FROM ImageManipulation_T WHERE ImageAttributeID = ?;", {Variant(ID)});
        int32_t sequence = 0;
        for (const auto& entry : *manipulations_) {
            const cImageManipulation& m = Require(entry);
            // Skipped before the counter moves, so the stored numbers have no gaps: a list of A,
            // UndoStop, B is written as A with 1 and B with 2.
            if (m.ManipulationType() == UndoStop) continue;
            // The counter is raised before the test, so the entry numbered 32767 is still written
            // and the next one raises the overflow.
            if (++sequence > kMaxStoredManipulations) com::Raise(com::errOverflow, "BXClass");
            if (m.ManipulationType() == ManCosmetic) newCosmetic = m.StringParameter;
            c.Execute("INSERT INTO ImageManipulation_T (SequenceNo, Type, LongParameter, StringParameter, "
                      "ImageAttributeID) VALUES (?, ?, ?, ?, ?);",
                      {Variant(sequence), Variant(int32_t{m.ManipulationType()}), Variant(m.LongParameter),
                       Variant(m.StringParameter), Variant(ID)});
        }
    });
    // The host's rollback would bring the old list back, and with it the old
    // file's name: inside its transaction the file stays, even if that leaves
    // it over after the host's commit.
    if (committed && !oldCosmetic.empty() && oldCosmetic != vb::Trim(newCosmetic))
        DeleteCosmeticFile(conn, oldCosmetic);
}

}  // namespace BXClass
