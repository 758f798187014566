/*
 * Builds the SQL that sets up a test database from tables and indexes held as plain data, a
 * mapping from abstract column types to SQLite or PostgreSQL types, and a set of seed rows.
 * Statements turns the lists into DDL text and puts the seed inserts last, and Create runs that
 * text inside one transaction. The lists are made once, on first use, and then shared as
 * constants, so a schema change made there reaches both engines. Order matters throughout, because
 * later statements name tables, rows or a collation that earlier ones create. The fixture's
 * override passes its own engine to Create.
 */
#include "records/testing/host_database.h"

#include <cstdio>

namespace hostdb {
namespace {

using T = Type;

// Gives a nested brace list a definite element type, so each {"name", T::X} pair becomes a Column.
// The elements are copied, since those of an initializer_list are const.
std::vector<Column> Named(std::initializer_list<Column> columns) { return columns; }

// The 52 tooth columns of an anatomic description, in chart order.
std::vector<Column> ToothColumns() {
    std::vector<Column> out;
    // Both ends of a range are included. The first four give 8 columns each and the last four 5
    // each, so 32 + 20 = 52; {51, 55} yields Tooth51 to Tooth55.
    const int quadrants[][2] = {{11, 18}, {21, 28}, {31, 38}, {41, 48}, {51, 55}, {61, 65}, {71, 75}, {81, 85}};
    for (const auto& q : quadrants) {
        for (int t = q[0]; t <= q[1]; ++t) out.push_back({"Tooth" + std::to_string(t), T::Int});
    }
    return out;
}

// Lists the tables in the order they are created. The identity key must stay the first column of
// each table and be followed by at least one column that accepts NULL, because the identity test
// picks columns 0 and 1 by position. No column is given a default or a foreign key, so a column
// left out of an insert is NULL and deleting a row leaves the rows that point at it.
std::vector<Table> MakeTables() {
    std::vector<Table> t;
    t.push_back({"Root_T", Named({{"RootID", T::Key}, {"RootDirectory", T::Text}, {"Status", T::Int}})});
    t.push_back({"GlobalList_T", Named({{"GlobalListID", T::Key}, {"ListID", T::Int}, {"ListText", T::Memo}})});
    t.push_back({"Doctor_T", Named({{"drID", T::Key},
                                    {"DrName_NVC", T::Text},
                                    {"DrFirstName_NVC", T::Text},
                                    {"DrLastName_NVC", T::Text},
                                    {"DrPrefix_NVC", T::Text},
                                    {"DrContactInfo_NVC", T::Text},
                                    {"DrType_INT", T::Int},
                                    {"DrEMail", T::Text},
                                    {"drGUID", T::NoCase},
                                    {"DrLogin", T::Text}})});
    // Birthdate_CH and PrevXrayDate_CH are text here, so the database neither checks nor converts
    // them, and they sort as strings. ImageBild_T keeps its PrevXrayDate_DT as a real date column.
    t.push_back({"Patient_T", Named({{"PatientID", T::Key},
                                     {"PersonNr_CH", T::NoCase},
                                     {"FirstName_NVC", T::Text},
                                     {"LastName_NVC", T::Text},
                                     {"Birthdate_CH", T::Text},
                                     {"Sex_CH", T::Text},
                                     {"OtherIDs", T::Text},
                                     {"RespDoctor", T::Int},
                                     {"Address_NVC", T::Memo},
                                     {"TelOne_NVC", T::Text},
                                     {"TelTwo_NVC", T::Text},
                                     {"TelMobile_NVC", T::Text},
                                     {"email_adress", T::Text},
                                     {"Comments_NVC", T::Memo},
                                     {"PrevXrayDate_CH", T::Text},
                                     {"IDImg", T::Text}})});
    t.push_back({"Clinic_T", Named({{"ClinicID", T::Key},
                                    {"ClinicName", T::Text},
                                    {"OrgNumber", T::Text},
                                    {"ZipCode", T::Text},
                                    {"StreetAdress", T::Text},
                                    {"City", T::Text},
                                    {"Telephone", T::Text},
                                    {"Remarks", T::Text}})});
    // PatientID, RootId, Study_ID and Series_ID are plain integers with no constraint behind them,
    // so an image row can be inserted before, or without, the rows it points at. The type is
    // chosen column by column and not by suffix: Pregnant_BT is Int while the other _BT columns
    // are Flag.
    t.push_back({"ImageBild_T", Named({{"ImageBildID", T::Key},
                                       {"ToothCollectionID", T::Int},
                                       {"PatientID", T::Int},
                                       {"DateCaptured_SD", T::Date},
                                       {"Comments_NVC", T::Memo},
                                       {"StandCollName_NVC", T::Text},
                                       {"ComputedDPI_INT", T::Int},
                                       {"HardwareSourceId_INT", T::Int},
                                       {"HardwareSourcetxt_NVC", T::Text},
                                       {"RootId", T::Int},
                                       {"GraphicURL_NVC", T::Text},
                                       {"Invert_BT", T::Flag},
                                       {"StretchIntens_BT", T::Flag},
                                       {"Rotation_INT", T::Int},
                                       {"Contrast_INT", T::Int},
                                       {"Brightness_INT", T::Int},
                                       {"Histogram_BT", T::Flag},
                                       {"ExposureTime_F", T::Double},
                                       {"HorizMirror_BT", T::Flag},
                                       {"VerticalMirror_BT", T::Flag},
                                       {"Responsible_Person_NVC", T::Text},
                                       {"Approved", T::Flag},
                                       {"MirrRotStatus", T::Int},
                                       {"ImageType", T::Int},
                                       {"CRC", T::Text},
                                       {"DPIY_INT", T::Int},
                                       {"DPIX_INT", T::Int},
                                       {"Voltage_INT", T::Int},
                                       {"Current_INT", T::Int},
                                       {"Capture_Person_NVC", T::Text},
                                       {"Pregnant_BT", T::Int},
                                       {"XRaySource_NVC", T::Text},
                                       {"PrevXrayDate_DT", T::Date},
                                       {"Dosage_INT", T::Int},
                                       {"Study_ID", T::Int},
                                       {"Series_ID", T::Int},
                                       {"SOPInstanceUID_NVC", T::NoCase},
                                       {"ImageNumberInSeries", T::Int},
                                       {"DicomStatus_INT", T::Int},
                                       {"FrameNumber_INT", T::Int},
                                       {"AnatomicRegion", T::Text},
                                       {"DCMDerived_BT", T::Flag},
                                       {"Laterality", T::Text},
                                       {"AnaRegion", T::Text},
                                       {"AnaRegionMod", T::Text},
                                       {"PriStructure", T::Text},
                                       {"SubType_INT", T::Int},
                                       {"Gamma_INT", T::Int}})});
    t.push_back({"Comments_T", Named({{"CommentID", T::Key},
                                      {"dates", T::Date},
                                      {"signature", T::Text},
                                      {"tabelID", T::Int},
                                      {"objectID", T::Int},
                                      {"commentString", T::Text}})});
    // Built apart from the push_back because the tooth columns are generated and have to be
    // appended: 10 fixed columns plus 52 teeth make 62.
    std::vector<Column> group = Named({{"StandardNameID", T::Key},
                                       {"Name", T::Text},
                                       {"Comments", T::Memo},
                                       {"OrderNo", T::Int},
                                       {"TGId", T::Int},
                                       {"ADType", T::Int},
                                       {"ADLaterality", T::Text},
                                       {"ADAnaRegion", T::Text},
                                       {"ADAnaRegionMod", T::Text},
                                       {"ADPriStructure", T::Memo}});
    // The temporary vector lives until the loop ends and nobody else sees it, so its elements can
    // be moved out.
    for (auto& c : ToothColumns()) group.push_back(std::move(c));
    t.push_back({"StandardGroupName", std::move(group)});
    // Study_ID, the generated key, and studyID, a text, are different columns. Only the underscore
    // keeps them apart once letter case is ignored, so a statement must spell it exactly.
    t.push_back({"Study_T", Named({{"Study_ID", T::Key},
                                   {"StudyInstanceUID", T::NoCase},
                                   {"studyID", T::Text},
                                   {"Studydesc", T::Text},
                                   {"StudyDateTime", T::Date},
                                   {"accessionNumber", T::Text},
                                   {"referDrName", T::Text},
                                   {"PhysOfRecord", T::Text},
                                   {"PatientID", T::Int}})});
    // seriesNumber is text, so ordering by it puts "10" before "9".
    t.push_back({"Series_T", Named({{"Series_ID", T::Key},
                                    {"SeriesInstanceUID", T::NoCase},
                                    {"Modality", T::Text},
                                    {"template_ID", T::Int},
                                    {"Study_ID", T::Int},
                                    {"NumberOfImages", T::Int},
                                    {"orgServerID", T::Int},
                                    {"SeriesDescription", T::Text},
                                    {"SeriesDateTime", T::Date},
                                    {"Derived_BT", T::Flag},
                                    {"location", T::Int},
                                    {"seriesNumber", T::Text},
                                    {"ICShortcut", T::Int}})});
    // TemplateID is given by the database, while TCDicomId is the fixed number by which the seed
    // rows find their card. The seed insert does not set TCForcedImageType, so it is NULL in the
    // shipped cards.
    t.push_back({"TemplateCard_T", Named({{"TemplateID", T::Key},
                                          {"TCName", T::Text},
                                          {"TCDate", T::Date},
                                          {"TCComments", T::Memo},
                                          {"TCFullViewWidth", T::Double},
                                          {"TCFullViewHeight", T::Double},
                                          {"TCPreviewWidth", T::Double},
                                          {"TCPreviewHeight", T::Double},
                                          {"TCMaximized", T::Flag},
                                          {"TCChecksum", T::Int},
                                          {"TCDicomId", T::Int},
                                          {"TCForcedImageType", T::Int}})});
    // Position and size are stored twice, for the full view and for the preview. The shipped slots
    // write the same fractions to both.
    t.push_back({"TemplateAttribute_T", Named({{"TemplateImageId", T::Key},
                                               {"TemplateID", T::Int},
                                               {"TASequence", T::Int},
                                               {"TANumberInTemplate", T::Int},
                                               {"TAFullViewPosX", T::Double},
                                               {"TAFullViewPosY", T::Double},
                                               {"TAFullViewWidth", T::Double},
                                               {"TAFullViewHeight", T::Double},
                                               {"TAPreviewPosX", T::Double},
                                               {"TAPreviewPosY", T::Double},
                                               {"TAPreviewWidth", T::Double},
                                               {"TAPreviewHeight", T::Double},
                                               {"TARotation", T::Int},
                                               {"TATGId", T::Int},
                                               {"TAGroupName", T::Text},
                                               {"TAProportions", T::Double},
                                               {"TAComments", T::Memo},
                                               {"TAImagePath", T::Memo}})});
    t.push_back({"ImageCard_T", Named({{"ImageCardID", T::Key},
                                       {"PatientID", T::Int},
                                       {"ICName", T::Text},
                                       {"ICDateCreated", T::Date},
                                       {"ICLastUpdate", T::Date},
                                       {"ICDescription", T::Memo},
                                       {"ICFullViewWidth", T::Double},
                                       {"ICFullViewHeight", T::Double},
                                       {"ICPreviewWidth", T::Double},
                                       {"ICPreviewHeight", T::Double},
                                       {"ICMaximized", T::Flag}})});
    // Links a card to an image: ImageCardID points at ImageCard_T and ImageBildId at ImageBild_T.
    // ImageManipulation_T points back here through ImageAttributeID, so a patient's manipulations
    // are reached by way of card and placed image.
    std::vector<Column> placed = Named({{"ImageAttributeID", T::Key},
                                        {"ImageCardID", T::Int},
                                        {"ImageBildId", T::Int},
                                        {"IAFullViewWidth", T::Double},
                                        {"IAFullViewHeight", T::Double},
                                        {"IAFullViewPosX", T::Double},
                                        {"IAFullViewPosY", T::Double},
                                        {"IASequence", T::Int},
                                        {"IAComments", T::Memo},
                                        {"IAMirrRotStatus", T::Flag}});
    // These 15 settings are all Int, the on/off ones included, and bring the table to 25 columns.
    // On PostgreSQL they are therefore INTEGER and not the SMALLINT of a Flag.
    for (const char* name : {"IAContrast", "IABrightness", "IAInvert", "IARotation", "IASharpen", "IASoften", "IAZoom",
                             "IAGamma", "IAHorizontalMirror", "IAVerticalMirror", "IAHistoEqualize",
                             "IAStretchIntensity", "IAHistogram", "IAColorized", "IAAttCorr"})
        placed.push_back({name, T::Int});
    t.push_back({"ImageAttribute_T", std::move(placed)});
    t.push_back({"ImageManipulation_T", Named({{"ImageManipulationID", T::Key},
                                               {"ImageAttributeID", T::Int},
                                               {"SequenceNo", T::Int},
                                               {"Type", T::Int},
                                               {"LongParameter", T::Int},
                                               {"StringParameter", T::Memo}})});
    return t;
}

// The indexes are not unique, so duplicate person numbers or UIDs are accepted by the database.
// The third field is put between the parentheses of CREATE INDEX as it stands, which is how
// "objectID, tabelID" makes one index over two columns. An index name must be unique across all
// tables, not just within its own. Identity keys need no entry, since the primary key already
// provides for their lookup.
std::vector<Index> MakeIndexes() {
    return {
        {"ix_Patient_PersonNr", "Patient_T", "PersonNr_CH"},
        {"ix_Patient_RespDoctor", "Patient_T", "RespDoctor"},
        {"ix_Image_Patient", "ImageBild_T", "PatientID"},
        {"ix_Image_Series", "ImageBild_T", "Series_ID"},
        {"ix_Image_SOPInstanceUID", "ImageBild_T", "SOPInstanceUID_NVC"},
        {"ix_Comments_Object", "Comments_T", "objectID, tabelID"},
        {"ix_Study_Patient", "Study_T", "PatientID"},
        {"ix_Study_UID", "Study_T", "StudyInstanceUID"},
        {"ix_Series_Study", "Series_T", "Study_ID"},
        {"ix_Series_UID", "Series_T", "SeriesInstanceUID"},
        {"ix_ImageCard_Patient", "ImageCard_T", "PatientID"},
        {"ix_ImageAttribute_Card", "ImageAttribute_T", "ImageCardID"},
        {"ix_ImageManipulation_Placed", "ImageManipulation_T", "ImageAttributeID"},
        {"ix_GlobalList_List", "GlobalList_T", "ListID"},
        {"ix_Doctor_GUID", "Doctor_T", "drGUID"},
        {"ix_StandardGroupName_TGId", "StandardGroupName", "TGId"},
        {"ix_TemplateCard_DicomId", "TemplateCard_T", "TCDicomId"},
        {"ix_TemplateAttribute_Template", "TemplateAttribute_T", "TemplateID"},
    };
}

// Gives the column type together with any constraint or collation, ready to follow the column name
// in CREATE TABLE.
std::string TypeText(Type type, Engine engine) {
    const bool pg = engine == Engine::Postgres;
    switch (type) {
    // Both forms keep a counter that deletes do not turn back. In SQLite that takes AUTOINCREMENT:
    // with INTEGER PRIMARY KEY alone, deleting the highest row, say 7, would let the next insert
    // get 7 again and inherit rows that still point at the old one.
    case Type::Key: return pg ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    case Type::Int: return "INTEGER";
    // A number and not PostgreSQL's boolean, which can neither be passed to SUM nor compared with
    // 0.
    case Type::Flag: return "SMALLINT";
    case Type::Double: return pg ? "DOUBLE PRECISION" : "DOUBLE";
    // PostgreSQL refuses a longer text, while SQLite ignores the length, so an overlong value
    // shows up on one engine only.
    case Type::Text: return "VARCHAR(255)";
    case Type::Memo: return "TEXT";
    // SQLite's NOCASE; on PostgreSQL the case-blind collation made first.
    case Type::NoCase: return pg ? "VARCHAR(255) COLLATE nocase" : "VARCHAR(255) COLLATE NOCASE";
    // SQLite has no date type of its own; a value such as '2006-01-01 00:00:00' stays text there.
    // Texts in this fixed layout still sort by time.
    case Type::Date: return pg ? "TIMESTAMP" : "DATETIME";
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above. With no
    // default label, a compiler can warn when a new Type is not handled.
    return "TEXT";
}

// Formats a number for SQL text. Fifteen significant digits hide binary rounding: 3 * 0.2 is
// slightly above 0.6 as a double but is written as 0.6. The longest result, with sign, point and
// exponent, stays well within 32 characters.
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// The shipped slots: one filling the template, or rows of five.
std::vector<std::string> TemplateRows() {
    // Each card is followed by its own slots, and that order must hold because a slot insert looks
    // its card up. The 11 templates have 65 slots between them, which gives 76 statements.
    std::vector<std::string> out;
    for (const auto& tpl : ShippedTemplates()) {
        const std::string id = std::to_string(tpl.dicomId);
        // The name is placed between the quotes unchanged, so a name in the shipped list must
        // contain no apostrophe.
        out.push_back(
            "INSERT INTO TemplateCard_T (TCName, TCDate, TCComments, TCFullViewWidth, TCFullViewHeight, "
            "TCPreviewWidth, TCPreviewHeight, TCMaximized, TCChecksum, TCDicomId) VALUES ('" +
            std::string(tpl.name) + "', '2006-01-01 00:00:00', '', 1000, 700, 500, 350, 0, 0, " + id + ")");
        for (int i = 0; i < tpl.slots; ++i) {
            const bool whole = tpl.slots == 1;
            // Positions are fractions of the template. The column is i % 5 and the row is the
            // integer quotient i / 5: slot i = 7 lands at x = 0.4, y = 0.2. Five rows fit, so a
            // template of more than 25 slots would start a row at y = 1, outside the area.
            const double x = whole ? 0 : (i % 5) * 0.2, y = whole ? 0 : (i / 5) * 0.2;
            // A step of 0.2 with a size of 0.19 leaves a gap of 0.01 between neighbours.
            const double w = whole ? 1 : 0.19, h = whole ? 1 : 0.19;
            // Slots are numbered from 1, so the highest number equals the slot count, which the
            // tests check.
            const std::string n = std::to_string(i + 1);
            // The card's TemplateID is not known while the text is built, so the insert selects it
            // by TCDicomId. This writes one row per matching card: a repeated DICOM ID would give
            // the slot to both cards, and an ID without a card would insert nothing and report no
            // error.
            out.push_back(
                "INSERT INTO TemplateAttribute_T (TemplateID, TASequence, TANumberInTemplate, TAFullViewPosX, "
                "TAFullViewPosY, TAFullViewWidth, TAFullViewHeight, TAPreviewPosX, TAPreviewPosY, TAPreviewWidth, "
                "TAPreviewHeight, TARotation, TATGId, TAGroupName, TAProportions, TAComments, TAImagePath) "
                "SELECT TemplateID, " +
                n + ", " + n + ", " + Num(x) + ", " + Num(y) + ", " + Num(w) + ", " + Num(h) + ", " + Num(x) + ", " +
                Num(y) + ", " + Num(w) + ", " + Num(h) + ", 0, 0, '', 0.7, '', '' FROM TemplateCard_T WHERE TCDicomId = " +
                id);
        }
    }
    return out;
}

}  // namespace

// The function-local static is filled on the first call, also when threads race for it, and the
// reference stays valid for the rest of the run.
const std::vector<Table>& Tables() {
    static const std::vector<Table> tables = MakeTables();
    return tables;
}

const std::vector<Index>& Indexes() {
    static const std::vector<Index> indexes = MakeIndexes();
    return indexes;
}

// Both the seed rows and the tests read this list. The IDs must be distinct, as the slots find
// their card by them. The tests also spell out the set of IDs, so a template added here has to be
// added there.
const std::vector<ShippedTemplate>& ShippedTemplates() {
    static const std::vector<ShippedTemplate> templates = {
        {1, "Panoramic", 1},          {2, "Lateral skull", 1},   {5, "Full mouth 20", 20},
        {6, "Full mouth 18", 18},     {7, "Bitewings 4", 4},     {8, "Bitewings 2", 2},
        {9, "Single image", 1},       {10, "Two or three", 3},   {11, "Four or five", 5},
        {12, "Six to nine", 9},       {14, "Frontal skull", 1},
    };
    return templates;
}

// The collation comes first because column types name it, then the tables, then the indexes and
// rows that need them. That makes 15 tables, 18 indexes, one root and 76 template statements: 110
// for SQLite, and 111 for PostgreSQL with the collation.
std::vector<std::string> Statements(Engine engine) {
    std::vector<std::string> out;
    if (engine == Engine::Postgres) {
        // Equal texts that differ in letter case are equal, in conditions and indexes alike.
        out.push_back("CREATE COLLATION nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
    }
    for (const auto& table : Tables()) {
        // For Root_T on SQLite this grows to "CREATE TABLE Root_T (RootID INTEGER PRIMARY KEY
        // AUTOINCREMENT, RootDirectory VARCHAR(255), Status INTEGER)". The comma goes before every
        // column but the first.
        std::string ddl = "CREATE TABLE " + table.name + " (";
        for (size_t i = 0; i < table.columns.size(); ++i) {
            if (i) ddl += ", ";
            ddl += table.columns[i].name + " " + TypeText(table.columns[i].type, engine);
        }
        out.push_back(ddl + ")");
    }
    for (const auto& index : Indexes())
        out.push_back("CREATE INDEX " + index.name + " ON " + index.table + " (" + index.columns + ")");
    // As the first row of a new table this gets RootID 1, which the tests read back. The
    // backslashes of the path need no doubling in SQL, where a standard string literal takes them
    // literally.
    out.push_back(std::string("INSERT INTO Root_T (RootDirectory, Status) VALUES ('") + kActiveRootDirectory +
                  "', 1)");
    for (auto& s : TemplateRows()) out.push_back(std::move(s));
    return out;
}

// Expects a database without these tables: the statements have no IF NOT EXISTS, so a second run
// fails at the first object that is already there.
void Create(ado::Connection& conn, Engine engine) {
    // One transaction: the file database writes its file once, not per statement.
    conn.BeginTrans();
    // Both engines can roll back DDL, so a failing statement leaves no half-built schema behind.
    try {
        for (const auto& sql : Statements(engine)) conn.Execute(sql);
    } catch (...) {
        conn.RollbackTrans();
        // Passes the original exception on, so the caller sees the statement's own error.
        throw;
    }
    conn.CommitTrans();
}

void HostDatabaseTest::CreateTables(ado::Connection& conn) { Create(conn, engine()); }

}  // namespace hostdb
