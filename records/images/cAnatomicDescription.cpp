#include "records/images/cAnatomicDescription.h"

#include <algorithm>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/win32/codepage.h"
#include "records/images/BoundStatement.h"
#include "records/images/ToothChart.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {

const com::ClassRegistrar g_registrar("BXClass.cAnatomicDescription", com::FactoryOf<cAnatomicDescription>());

using com::Variant;

constexpr int32_t kGroupIdOffset = 1000;

std::string TextOrEmpty(const Variant& v) { return v.IsNull() ? std::string() : v.ToString(); }

// A tooth the chart must have; a list naming another raises 91, as using
// the Nothing that the lookup gives does.
std::shared_ptr<cTooth> ChartTooth(BXClass::cTeeth& teeth, const std::string& key) {
    auto tooth = teeth.Item(Variant(key));
    if (!tooth) com::Raise(com::errObjectNotSet, "BXClass");
    return tooth;
}

}  // namespace

std::shared_ptr<BXClass::cTeeth> cAnatomicDescription::cTeeth() {
    if (!teeth_) teeth_ = std::make_shared<BXClass::cTeeth>();
    return teeth_;
}

void cAnatomicDescription::InitCollection() {
    teeth_.reset();  // a caller holding the old chart keeps it as it is
    auto teeth = cTeeth();
    for (size_t i = 0; i < kChartTeeth; ++i) teeth->Add(false, ChartTeeth()[i], ToothKey(i));
}

std::string cAnatomicDescription::GetAsString(bool bComm) {
    const std::string separator = bComm ? "," : "";
    auto teeth = cTeeth();
    if (teeth->Count() == 0) return {};
    std::string out;
    for (size_t i = 0; i < kChartTeeth; ++i) {
        if (ChartTooth(*teeth, ToothKey(i))->Selected) out += std::to_string(ChartTeeth()[i]) + separator;
    }
    return out;
}

void cAnatomicDescription::SetTeethFromString(const std::string& sIOstring,
                                              const std::shared_ptr<BXClass::cTeeth>& /*oTeeth*/) {
    InitCollection();
    if (vb::Trim(sIOstring).empty()) return;
    auto teeth = cTeeth();
    // Two digits and a comma per tooth; the last comma may be missing.
    // Positions count characters as the automation string does.
    const std::u16string text = bx::Utf8ToUtf16(sIOstring);
    for (size_t pos = 0; pos < text.size(); pos += 3) {
        ChartTooth(*teeth, "Tooth" + bx::Utf16ToUtf8(text.substr(pos, 2)))->Selected = true;
    }
}

void cAnatomicDescription::LoadSGN(const std::shared_ptr<ado::Connection>& conn, int32_t lADId) {
    auto rs = ado::Recordset::Create();
    rs->SetCursorLocation(ado::adUseClient);
    // Several rows of one group: the oldest, whatever order the engine keeps.
    rs->Open("SELECT * FROM StandardGroupName Where TGId = ? ORDER BY StandardNameID;", {Variant(lADId)}, conn,
             ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adCmdText);
    if (!rs->Eof()) {
        ADAnaRegion = TextOrEmpty(rs->Fields("ADAnaRegion").Value());
        ADAnaRegionMod = TextOrEmpty(rs->Fields("ADAnaRegionMod").Value());
        ADLaterality = TextOrEmpty(rs->Fields("ADLaterality").Value());
        ID = rs->Fields("StandardNameID").Value().ToLong();
        ADComments = rs->Fields("Comments").Value().ToString();
        ADOrderNo = rs->Fields("OrderNo").Value().ToLong();
        ADId = modGeneral::NullToZero(rs->Fields("TGId").Value()).ToLong();
        ADType = static_cast<AnaDescType>(rs->Fields("ADType").Value().ToLong());
        ADPriStructure = TextOrEmpty(rs->Fields("ADPriStructure").Value());
        if (ADType == adtIntraOral) {
            SetTeethFromString(ADPriStructure);
        } else {
            InitCollection();
        }
        // The retired code of the whole jaw reads as the current one.
        if (vb::UCase(vb::Trim(ADAnaRegion)) == "T-D1217") ADAnaRegion = "T-D1213";
        if (ADName.empty()) ADName = TextOrEmpty(rs->Fields("Name").Value());
    }
    rs->Close();
}

com::Variant cAnatomicDescription::SaveSGN(const std::shared_ptr<ado::Connection>& conn) {
    try {
        if (ADType == adtIntraOral) ADPriStructure = GetAsString(true);
        ado::Connection& c = Require(conn);
        const std::vector<ColumnValue> values = {
            {"Name", Variant(ADName)},
            {"Comments", Variant(ADComments)},
            {"OrderNo", Variant(ADOrderNo)},
            {"TGId", Variant(ADId)},
            {"ADType", Variant(int32_t{ADType})},
            {"ADLaterality", Variant(ADLaterality)},
            {"ADAnaRegion", Variant(ADAnaRegion)},
            {"ADAnaRegionMod", Variant(ADAnaRegionMod)},
            {"ADPriStructure", Variant(ADPriStructure)},
        };
        if (ID > 0) {
            const BoundStatement update = UpdateStatement("StandardGroupName", values, "StandardNameID", Variant(ID));
            c.Execute(update.sql, update.parameters);
            return Variant(true);
        }
        // A new row starts with none of its tooth columns set.
        std::vector<ColumnValue> row(values.size() + kChartTeeth, ColumnValue{nullptr, Variant(int32_t{0})});
        std::copy(values.begin(), values.end(), row.begin());
        for (size_t i = 0; i < kChartTeeth; ++i) row[values.size() + i].column = ToothKey(i).c_str();
        const BoundStatement insert = InsertStatement("StandardGroupName", row);
        const int32_t oldID = ID, oldADId = ADId;
        bool needsGroupId = false;
        try {
            modGeneral::WithinTransaction(c, [&] {
                ID = InsertReturningKey(c, insert.sql, insert.parameters, "StandardNameID");
                needsGroupId = ADId <= 0;
                if (needsGroupId) ADId = ID + kGroupIdOffset;
            });
        } catch (...) {
            // A failed insert leaves no row behind, and the object does not
            // claim one, so the next save inserts again.
            ID = oldID;
            ADId = oldADId;
            throw;
        }
        if (needsGroupId) SaveSGN(conn);  // writes the group ID; its result is not needed
        return Variant(true);
    } catch (const com::Error&) {
        return Variant(false);
    }
}

void cAnatomicDescription::DeleteSGN(const std::shared_ptr<ado::Connection>& conn) {
    Require(conn).Execute("DELETE FROM StandardGroupName WHERE StandardNameID=?;", {Variant(ID)});
}

void cAnatomicDescription::DeleteSGNOnTGId(const std::shared_ptr<ado::Connection>& conn) {
    Require(conn).Execute("DELETE FROM StandardGroupName WHERE TGId=?;", {Variant(ADId)});
}

}  // namespace BXClass
