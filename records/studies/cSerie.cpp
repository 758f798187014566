/*
 * Loads, saves and deletes one row of Series_T, and adjusts the object's location to the
 * availability in InstanceAv. loadSeries and SaveSeries both look the row up by key or by UID,
 * through the same kind of key condition, so that a save finds the row a load would. A save that
 * finds no row adds one and takes over its key. Both pass database errors on through RaiseFrom
 * under their own name.
 */
#include "records/studies/cSerie.h"

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "records/images/BoundStatement.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {

const com::ClassRegistrar g_registrar("BXClass.cSerie", com::FactoryOf<cSerie>());

using com::Variant;
using modGeneral::NullToZero;
using modGeneral::TextOf;

constexpr int32_t kDescriptionLength = 64;

}  // namespace

// Treats location as two facts, a local copy and a server copy, and changes just the server half.
// Local with "ONLINE" becomes Both; Both with "OFFLINE" goes back to Local. The comparison is
// exact, so an empty InstanceAv counts as not available and turns Server into Unknown. Calling it
// again with the same InstanceAv changes nothing more.
void cSerie::adjustLocationStatus() {
    const bool available = InstanceAv == "ONLINE" || InstanceAv == "NEARLINE";
    if (available) {
        if (location == gdcmObjectLocUnknown) location = gdcmObjectLocServer;
        else if (location == gdcmObjectLocLocal) location = gdcmObjectLocBoth;
    } else {
        if (location == gdcmObjectLocBoth) location = gdcmObjectLocLocal;
        else if (location == gdcmObjectLocServer) location = gdcmObjectLocUnknown;
    }
}

bool cSerie::loadSeries(const std::string& Series, const std::shared_ptr<ado::Connection>& Con) {
    try {
        const bool byUid = Series.find('.') != std::string::npos;
        // By UID also the row an older program wrote with it, as a save finds it.
        const ado::Connection::KeyCondition key =
            byUid ? modGeneral::TextKeyCondition(Con, "seriesInstanceUID", Series, "Series_ID")
                  : ado::Connection::KeyCondition{"series_id = ?", {Variant(WholeNumberOf(Series))}, ""};
        auto rs = modGeneral::OpenQuery("SELECT * FROM Series_T WHERE " + key.sql + key.order + ";", key.parameters,
                                        Con, false);
        // Leaving before the first field is assigned is what keeps the object unchanged when there
        // is no row.
        if (rs->Eof()) {
            rs->Close();
            return false;
        }
        auto value = [&](const char* column) { return rs->Fields(column).Value(); };
        ID = NullToZero(value("Series_ID")).ToLong();
        instanceUID = TextOf(value("SeriesInstanceUID"));
        Modality = TextOf(value("Modality"));
        // A Null number becomes the text "0", not an empty one, so a later SaveSeries writes 0 to
        // the column.
        seriesNumber = vb::CStr(NullToZero(value("seriesNumber")));
        TemplateID = NullToZero(value("template_ID")).ToLong();
        studyID = NullToZero(value("Study_ID")).ToLong();
        OrgServer = NullToZero(value("orgServerID")).ToLong();
        SeriesDescription = TextOf(value("SeriesDescription"));
        SeriesDateTime = modGeneral::ToTheSecond(NullToZero(value("SeriesDateTime")).ToDate());
        // Tested against 0 because a true bit may arrive as -1 or as 1.
        SeriesDerived = NullToZero(value("Derived_BT")).ToDouble() != 0;
        location = static_cast<gdcmObjectLocation>(NullToZero(value("location")).ToLong());
        // A count the caller has set wins over the stored one. Set ImgCount to 0 before loading
        // another series into the same object, or the first count stays.
        if (ImgCount == 0) ImgCount = NullToZero(value("NumberOfImages")).ToLong();
        rs->Close();
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cSerie.loadseries", e);
    }
}

bool cSerie::SaveSeries(bool CheckExistOnID, const std::shared_ptr<ado::Connection>& Con) {
    // Tested before the database is touched: the caller gets false, not an error, and no row is
    // written.
    if (instanceUID.empty() || studyID == 0) return false;
    try {
        // By UID also the row an older program wrote with it.
        const ado::Connection::KeyCondition key =
            CheckExistOnID ? ado::Connection::KeyCondition{"series_id = ?", {Variant(ID)}, ""}
                           : modGeneral::TextKeyCondition(Con, "SeriesInstanceUID", instanceUID, "Series_ID");
        auto rs = ado::Recordset::Create();
        rs->SetCursorLocation(ado::adUseClient);
        rs->Open("SELECT * FROM Series_T WHERE " + key.sql + key.order + ";", key.parameters, Con, ado::adOpenKeyset,
                 ado::adLockOptimistic, ado::adCmdText);
        // This also happens when the search was by ID: if that row is gone, a new one is added,
        // and ID becomes the new row's key, not the one asked for.
        if (rs->Eof()) rs->AddNew();
        rs->Fields("SeriesInstanceUID") = instanceUID;
        rs->Fields("Modality") = Modality;
        rs->Fields("template_ID") = TemplateID;
        rs->Fields("Study_ID") = studyID;
        rs->Fields("NumberOfImages") = ImgCount;
        rs->Fields("orgServerID") = OrgServer;
        // Cut to 64 characters in the row; the object keeps its full text.
        rs->Fields("SeriesDescription") = modGeneral::LeftText(SeriesDescription, kDescriptionLength);
        rs->Fields("SeriesDateTime") = modGeneral::DateParam(modGeneral::ToTheSecond(SeriesDateTime));
        rs->Fields("Derived_BT") = modGeneral::BitParam(SeriesDerived);
        rs->Fields("location") = static_cast<int32_t>(location);
        // An empty number leaves the column alone, so an existing row keeps the number it has.
        if (!seriesNumber.empty()) rs->Fields("seriesNumber") = seriesNumber;
        rs->Update();
        // Read after Update, because a new row gets its key from the database when it is written.
        ID = NullToZero(rs->Fields("Series_ID").Value()).ToLong();
        if (ID == 0) vb::MsgBox("FEL", vb::vbOKOnly, modGeneral::kMessageTitle);
        rs->Close();
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cSerie.SaveSeries", e);
    }
}

void cSerie::Delete(const std::shared_ptr<ado::Connection>& Con) {
    // Goes by ID alone, so load or save the series first. The object keeps its fields and its ID
    // afterwards.
    Require(Con).Execute("DELETE FROM Series_T WHERE Series_ID = ?;", {Variant(ID)});
}

void cSerie::SaveAsIC(const std::shared_ptr<ado::Connection>& Con, const std::shared_ptr<cImages>& colImages) {
    modGeneral::SaveSeriesAsImagecard(Con, colImages, *this);
}

}  // namespace BXClass
