// Image cards with their placed images and manipulation lists: saved,
// updated, reloaded in their order and deleted; two workstations at once;
// the cosmetic file a save replaces; a series turned into a card.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/paths.h"
#include "records/images/cImages.h"
#include "records/modGeneral.h"
#include "records/people/tests/concurrent_writers.h"
#include "records/studies/cImagecard.h"
#include "records/studies/cSerie.h"
#include "records/studies/cTemplate.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using com::Variant;

// Builds an entry that no list holds yet. The tests use one parameter at a time: cosmetic entries
// carry a file name in the text and 0 in the number, while entries of type 6 carry a number such
// as 90 and an empty text.
std::shared_ptr<cImageManipulation> Manipulation(int32_t type, int32_t number, const std::string& text = {}) {
    auto m = std::make_shared<cImageManipulation>();
    m->SetManipulationType(type);
    m->LongParameter = number;
    m->StringParameter = text;
    return m;
}

// The height on the card and the size are fixed at 0.2 and 0.19, so callers vary only the image,
// the horizontal position and the comment. Later checks for 0.2 and 0.19 depend on these values.
// An imageId of 0 gives a placed image that a save leaves out.
std::shared_ptr<cImagecardAttribute> Placed(int32_t imageId, double x, const std::string& comment = {}) {
    auto p = std::make_shared<cImagecardAttribute>();
    p->ImageID = imageId;
    p->IAPosX = x;
    p->IAPosY = 0.2;
    p->IAWidth = p->IAHeight = 0.19;
    p->IAComments = comment;
    return p;
}

// Walks the collection in its own order, so one comparison with a vector checks the images, their
// number and their order together.
std::vector<int32_t> ImagesOf(const cImagecard& card) {
    std::vector<int32_t> out;
    for (const auto& p : *card.ImagecardAttributes()) out.push_back(p->ImageID);
    return out;
}

// Runs each test once per engine named at the end of the file. Several tests compare whole table
// counts, such as two rows in ImageAttribute_T, so they need a database that starts without cards.
class Cards : public hostdb::HostDatabaseTest {
protected:
    // The text is pasted in after FROM, so a caller can add a condition to the table name, as in
    // "ImageCard_T WHERE PatientID = 7".
    int32_t Count(const std::string& from) { return Scalar("SELECT COUNT(*) FROM " + from).ToLong(); }
    // Loads into a new object, so that the checks see what the database holds and not what the
    // saved object still has in memory. For an unknown id the card comes back as constructed,
    // because GetImageCard then leaves it alone.
    cImagecard Reloaded(int32_t id) {
        cImagecard card;
        card.GetImageCard(conn_, id);
        return card;
    }
};

TEST_P(Cards, ACardIsSavedUpdatedWithANewPlacedImageReloadedInOrderAndItsPlacedImagesDeleted) {
    cImagecard card;
    card.ICPID = 12;
    // The name, the comment and the file parameter below contain apostrophes, which would end an
    // SQL text literal early if a save did not escape or bind them.
    card.ICName = "Status 'A'";
    card.ICWidth = 1000;
    card.ICHeight = 700;
    card.ICCreateDate = card.ICLastUpdate = vb::DateSerial(2006, 3, 7).days;
    auto first = Placed(101, 0, "it's");
    first->Manipulations()->Add(Manipulation(ManCosmetic, 0, "001a'b.png"));
    first->Manipulations()->Add(Manipulation(UndoStop, 0));
    first->Manipulations()->Add(Manipulation(6, 90));
    card.ImagecardAttributes()->Add(first, Variant("K1"));
    card.ImagecardAttributes()->Add(Placed(0, 0.2), Variant("K2"));  // shows no image: skipped
    card.ImagecardAttributes()->Add(Placed(102, 0.4), Variant("K3"));
    ASSERT_TRUE(card.Save(conn_));
    ASSERT_GT(card.ICID, 0);
    // Three placed images and three manipulations went in, and two rows of each are stored: the
    // placed image without an image and the UndoStop entry leave none.
    EXPECT_EQ(Count("ImageAttribute_T"), 2);
    EXPECT_EQ(Count("ImageManipulation_T"), 2);

    cImagecard back = Reloaded(card.ICID);
    EXPECT_EQ(back.ICName, "Status 'A'");
    EXPECT_EQ(back.ICPID, 12);
    EXPECT_EQ(back.ICWidth, 1000);
    EXPECT_EQ(ImagesOf(back), (std::vector<int32_t>{101, 102}));
    // A number passed to Item is a position counted from 1, not one of the keys given to Add.
    auto loaded = back.ImagecardAttributes()->Item(Variant(1));
    EXPECT_EQ(loaded->IAComments, "it's");
    EXPECT_EQ(loaded->IASequence, 1);
    // Placed never sets ICID, so the link to the card must have been made by saving or loading the
    // card.
    EXPECT_EQ(loaded->ICID, card.ICID);
    EXPECT_DOUBLE_EQ(loaded->IAWidth, 0.19);
    ASSERT_EQ(loaded->Manipulations()->Count(), 2);
    EXPECT_EQ(loaded->Manipulations()->Item(Variant(1))->StringParameter, "001a'b.png");
    // This entry was third in the list before the save. It is now second, since the dropped
    // UndoStop entry leaves no gap.
    EXPECT_EQ(loaded->Manipulations()->Item(Variant(2))->LongParameter, 90);

    // An update of the first placed image (the last row an engine touched)
    // and a new one: the order stays, and the new one belongs to the card.
    loaded->IAComments = "changed";
    back.ImagecardAttributes()->Add(Placed(103, 0.6), Variant("K-1"));
    back.ICDescription = "updated";
    ASSERT_TRUE(back.Save(conn_));
    cImagecard again = Reloaded(card.ICID);
    EXPECT_EQ(again.ICDescription, "updated");
    EXPECT_EQ(ImagesOf(again), (std::vector<int32_t>{101, 102, 103}));
    EXPECT_EQ(again.ImagecardAttributes()->Item(Variant(1))->IAComments, "changed");
    // The added image comes third, after 101 and 102, both in its stored sequence and in the
    // reloaded order.
    EXPECT_EQ(again.ImagecardAttributes()->Item(Variant(3))->IASequence, 3);
    // The list was loaded and saved again unchanged. Still finding 2 entries, not 4, shows that an
    // update does not append the manipulations a second time.
    EXPECT_EQ(again.ImagecardAttributes()->Item(Variant(1))->Manipulations()->Count(), 2);
    EXPECT_EQ(Count("ImageCard_T"), 1);

    // The delete loop: each placed image marked goes with its manipulations.
    for (const auto& p : *again.ImagecardAttributes()) p->ToBeDeleted = true;
    // ToBeDeleted is only a mark on the object, and the rows go when the card is saved. The
    // manipulation rows must go too, or they would point to placed images that no longer exist.
    ASSERT_TRUE(again.Save(conn_));
    EXPECT_EQ(Count("ImageAttribute_T"), 0);
    EXPECT_EQ(Count("ImageManipulation_T"), 0);
    EXPECT_EQ(Reloaded(card.ICID).ImagecardAttributes()->Count(), 0);
}

TEST_P(Cards, AMissingCardChangesNothingAndNullColumnsReadAsEmptyAndZero) {
    cImagecard card;
    card.ICName = "mine";
    card.ImagecardAttributes()->Add(Placed(1, 0));
    // An unknown id gives an empty result and no error, and the object keeps its earlier name and
    // placed image. A caller has to look at the result to notice that nothing was loaded.
    EXPECT_TRUE(card.GetImageCard(conn_, 999).IsEmpty());
    EXPECT_EQ(card.ICName, "mine");
    EXPECT_EQ(card.ImagecardAttributes()->Count(), 1);

    // The columns left out are NULL. The width falls back from a full view width of 0 to the
    // preview width, giving 640, and the height loses its sign, so -800 is read as 800.
    conn_->Execute("INSERT INTO ImageCard_T (ICFullViewWidth, ICPreviewWidth, ICFullViewHeight) VALUES (0, 640, -800)");
    // Finds the row just inserted by its highest key, which relies on growing keys and on no one
    // else writing at this moment.
    const int32_t id = Scalar("SELECT MAX(ImageCardID) FROM ImageCard_T").ToLong();
    conn_->Execute("INSERT INTO ImageAttribute_T (ImageCardID, ImageBildId) VALUES (" + std::to_string(id) + ", 5)");
    cImagecard stored = Reloaded(id);
    EXPECT_EQ(stored.ICID, id);
    EXPECT_EQ(stored.ICName, "");
    EXPECT_EQ(stored.ICPID, 0);
    EXPECT_EQ(stored.ICWidth, 640);
    EXPECT_EQ(stored.ICHeight, 800);
    ASSERT_EQ(stored.ImagecardAttributes()->Count(), 1);
    EXPECT_EQ(stored.ImagecardAttributes()->Item(Variant(1))->IASequence, 0);
    EXPECT_EQ(stored.ImagecardAttributes()->Item(Variant(1))->IAComments, "");
}

TEST_P(Cards, TwoWorkstationsSavingCardsForOnePatientKeepTheirOwnPlacedImages) {
    constexpr int kWriters = 2, kCards = 10;
    // One list per writer, created before the writers start. Each writer appends only to its own
    // list, so the lists need no lock.
    std::vector<std::vector<int32_t>> keys(kWriters);
    const auto failures = peopletest::RunWriters(kWriters, [&] { return Connect(); },
                                                 [&](int w, const std::shared_ptr<ado::Connection>& conn) {
        for (int i = 0; i < kCards; ++i) {
            cImagecard card;
            card.ICPID = 7;
            card.ICName = "w" + std::to_string(w);
            // The image number tells the writer and the card: writer 0 uses 1000 to 1009 and
            // writer 1 uses 2000 to 2009, so card 3 of writer 1 shows image 2003.
            card.ImagecardAttributes()->Add(Placed(1000 * (w + 1) + i, 0));
            card.Save(conn);
            keys[static_cast<size_t>(w)].push_back(card.ICID);
        }
    });
    // A writer without a failure leaves an empty string, so the expected value is one empty string
    // per writer.
    EXPECT_EQ(failures, std::vector<std::string>(kWriters));
    for (int w = 0; w < kWriters; ++w) {
        // Checked before the loop below, which reads the list by index up to kCards.
        ASSERT_EQ(keys[static_cast<size_t>(w)].size(), static_cast<size_t>(kCards));
        for (int i = 0; i < kCards; ++i) {
            cImagecard card = Reloaded(keys[static_cast<size_t>(w)][static_cast<size_t>(i)]);
            EXPECT_EQ(card.ICName, "w" + std::to_string(w));
            // Comparing the whole list also catches an extra image. A placed image attached to the
            // other writer's card would show up in one card and be missing in the other.
            EXPECT_EQ(ImagesOf(card), (std::vector<int32_t>{1000 * (w + 1) + i}));
        }
    }
}

// Two processes, as two workstations are: each with its connection, its
// own engine state and, on the file database, its own file locks.
TEST_P(Cards, TwoProcessesSaving200CardsEachForOnePatientAllSucceed) {
    constexpr int kCards = 200;
    // The writer program is looked up beside the running test binary, so the working directory
    // does not matter, but both must be built into the same folder.
    const std::string writer = (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                "records_card_writer").string();
    const char* names[] = {"A", "B"};
    // Each card uses two image numbers, so 200 cards take 400 of them: 100000 to 100399 for A and
    // 200000 to 200399 for B. The ranges do not meet, and an image number alone therefore
    // identifies its process and card.
    const int firsts[] = {100000, 200000};
    std::vector<pid_t> pids;
    for (int w = 0; w < 2; ++w) {
        // These strings need names because args keeps pointers into them, which must stay valid
        // until posix_spawn has returned.
        const std::string patient = "7", first = std::to_string(firsts[w]), count = std::to_string(kCards);
        // The list must end with a null pointer. The casts only satisfy the char* parameter type
        // of posix_spawn.
        std::vector<char*> args = {const_cast<char*>(writer.c_str()), const_cast<char*>(connectionString_.c_str()),
                                   const_cast<char*>(patient.c_str()), const_cast<char*>(names[w]),
                                   const_cast<char*>(first.c_str()), const_cast<char*>(count.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, args.data(), environ), 0) << writer;
        pids.push_back(pid);
    }
    // Waiting starts only after both processes have been spawned. Waiting inside the loop above
    // would run them one after the other and leave nothing to compete for.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. A
        // writer ended by a signal therefore fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
    EXPECT_EQ(Count("ImageCard_T WHERE PatientID = 7"), 2 * kCards);
    // Every card shows its own two images, each with its own manipulation.
    auto rs = conn_->Execute(
        "SELECT c.ICName, a.ImageBildId, m.LongParameter FROM ImageCard_T c "
        "JOIN ImageAttribute_T a ON a.ImageCardID = c.ImageCardID "
        "JOIN ImageManipulation_T m ON m.ImageAttributeID = a.ImageAttributeID ORDER BY a.ImageBildId");
    int rows = 0;
    for (; !rs->Eof(); rs->MoveNext(), ++rows) {
        const std::string name = rs->Fields(0).Value().ToString();
        const int32_t image = rs->Fields(1).Value().ToLong();
        // Works back from the image number: 200007 belongs to B, and (200007 - 200000) / 2 gives
        // 3, so its card must be named B3 and its manipulation must hold 3.
        const int w = image >= firsts[1] ? 1 : 0;
        const int i = (image - firsts[w]) / 2;
        EXPECT_EQ(name, names[w] + std::to_string(i)) << image;
        EXPECT_EQ(rs->Fields(2).Value().ToLong(), i) << image;
    }
    // Two processes with 200 cards of two images make 800 rows. The joins drop an image without a
    // card or a manipulation, so a lost row shows only in this count.
    EXPECT_EQ(rows, 2 * 2 * kCards);
}

TEST_P(Cards, ACardSavedInsideTheHostsTransactionIsCommittedOrRolledBackByTheHost) {
    for (const bool commit : {true, false}) {
        // Counted again on each pass, because the rows committed by the first pass are still there
        // in the second.
        const int32_t cards = Count("ImageCard_T"), manipulations = Count("ImageManipulation_T");
        conn_->BeginTrans();
        cImagecard card;
        card.ICPID = 12;
        card.ICName = commit ? "kept" : "dropped";
        auto placed = Placed(101, 0);
        placed->Manipulations()->Add(Manipulation(6, 90));
        placed->Manipulations()->Add(Manipulation(ManCosmetic, 0, "001a.png"));
        card.ImagecardAttributes()->Add(placed, Variant("K1"));
        ASSERT_TRUE(card.Save(conn_));
        // Still the host's transaction, open.
        EXPECT_EQ(bx::testing::ErrorOf([&] { conn_->BeginTrans(); }), ado::errTransactionActive);
        // The host's connection sees its own uncommitted rows, so both manipulations count before
        // the host has decided.
        EXPECT_EQ(Count("ImageManipulation_T"), manipulations + 2);
        if (commit) {
            conn_->CommitTrans();
            EXPECT_EQ(Count("ImageCard_T"), cards + 1);
            EXPECT_EQ(Count("ImageManipulation_T"), manipulations + 2);
            EXPECT_EQ(Reloaded(card.ICID).ICName, "kept");
        } else {
            conn_->RollbackTrans();
            EXPECT_EQ(Count("ImageCard_T"), cards);
            EXPECT_EQ(Count("ImageManipulation_T"), manipulations);
            // Rolling back does not touch the object, which keeps the ICID that Save gave it. That
            // key can still be used to look for leftover placed images.
            EXPECT_EQ(Count("ImageAttribute_T WHERE ImageCardID = " + std::to_string(card.ICID)), 0);
        }
    }
    // Outside a transaction the save commits its own.
    cImagecard own;
    own.ICName = "own";
    auto placed = Placed(102, 0);
    placed->Manipulations()->Add(Manipulation(6, 180));
    own.ImagecardAttributes()->Add(placed, Variant("K1"));
    ASSERT_TRUE(own.Save(conn_));
    // The error shows that Save left no transaction open for the host to end.
    EXPECT_EQ(bx::testing::ErrorOf([&] { conn_->RollbackTrans(); }), ado::errNoTransaction);
    EXPECT_EQ(Reloaded(own.ICID).ImagecardAttributes()->Count(), 1);
}

TEST_P(Cards, ASeriesBecomesACardOnItsTemplatesSlotsAndAGrid) {
    // Picks the shipped template with the most slots, and the first of them on a tie.
    hostdb::ShippedTemplate shipped = hostdb::ShippedTemplates().front();
    for (const auto& t : hostdb::ShippedTemplates()) {
        if (t.slots > shipped.slots) shipped = t;
    }
    // The frames below name slots 1 and 2, and the count of six grid places at the end holds only
    // if both exist.
    ASSERT_GE(shipped.slots, 2);
    cSerie series;
    series.TemplateID = shipped.dicomId;
    series.SeriesName = "From series";
    series.SeriesDateTime = vb::DateSerial(2012, 3, 5).days;
    auto images = std::make_shared<cImages>();
    // Only 2 and 1 name a slot here. Images with 0 or 99 match none and go to the grid, which
    // makes six of the eight.
    const int32_t frames[] = {0, 2, 99, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        auto img = std::make_shared<cImage>();
        img->ID = 500 + i;
        img->PatID = 33;
        img->FrameNumber = frames[i];
        images->AddObject(img);
    }
    series.SaveAsIC(conn_, images);
    const int32_t id = Scalar("SELECT MAX(ImageCardID) FROM ImageCard_T").ToLong();
    cImagecard card = Reloaded(id);
    EXPECT_EQ(card.ICName, "From series");
    // The series is given no patient, so 33 can come only from the images.
    EXPECT_EQ(card.ICPID, 33);
    EXPECT_EQ(card.ICWidth, 1000);
    EXPECT_EQ(card.ICCreateDate, series.SeriesDateTime);
    ASSERT_EQ(card.ImagecardAttributes()->Count(), 8);
    cTemplate layout;
    layout.GetTemplate(conn_, 0, shipped.dicomId);
    // Gives a null pointer when the template has no slot of that number, and the loop below then
    // expects a place on the grid.
    auto slot = [&](int32_t number) {
        for (const auto& s : *layout.TemplateAttributes())
            if (s->TANumberInTemplate == number) return s;
        return std::shared_ptr<cTemplateAttribute>();
    };
    // Five places in a row at steps of 0.2, then the next row starts at 0.2 down. The sixth entry
    // is there to check that step.
    const struct {
        double x, y;
    } grid[] = {{0, 0}, {0.2, 0}, {0.4, 0}, {0.6, 0}, {0.8, 0}, {0, 0.2}};
    // Advances only for images without a slot, so a slotted image uses up no grid place: image 3
    // sits in slot 1, and image 4 takes grid place 2, right after image 2.
    int g = 0;
    for (int i = 0; i < 8; ++i) {
        auto p = card.ImagecardAttributes()->Item(Variant(i + 1));
        EXPECT_EQ(p->ImageID, 500 + i);
        EXPECT_EQ(p->IASequence, i + 1);
        if (auto s = slot(frames[i])) {
            EXPECT_DOUBLE_EQ(p->IAPosX, s->TAPosX) << i;
            EXPECT_DOUBLE_EQ(p->IAPosY, s->TAPosY) << i;
            EXPECT_DOUBLE_EQ(p->IAWidth, s->TAWidth) << i;
        } else {
            // Compared with a tolerance because multiplied steps carry rounding: as doubles, 3 *
            // 0.2 is not exactly 0.6.
            EXPECT_NEAR(p->IAPosX, grid[g].x, 1e-12) << i;
            EXPECT_NEAR(p->IAPosY, grid[g].y, 1e-12) << i;
            EXPECT_DOUBLE_EQ(p->IAWidth, 0.19) << i;
            ++g;
        }
    }
    EXPECT_EQ(g, 6);

    const int32_t cards = Count("ImageCard_T");
    // An empty collection makes no card at all, not an empty one.
    series.SaveAsIC(conn_, std::make_shared<cImages>());
    EXPECT_EQ(Count("ImageCard_T"), cards);
}

TEST_P(Cards, PositionsAndSizesKeepTheirFractionUnderADecimalComma) {
    const vb::NumberLocale saved = vb::GetNumberLocale();
    vb::SetNumberLocale({',', '.'});  // a German user's settings
    cImagecard card;
    card.ImagecardAttributes()->Add(Placed(7, 0.35));
    // The result is kept and asserted only after the number settings are restored. A failing
    // ASSERT leaves the test at once and would hand the decimal comma on to later tests.
    const bool savedCard = card.Save(conn_);
    auto stored = card.ImagecardAttributes()->Item(Variant(1));
    stored->IAWidth = 0.25;  // the update writes it again
    stored->Save(conn_);
    cTemplate layout;
    layout.TCName = "comma";
    layout.TCWidth = 0.35;
    layout.Save(conn_);
    vb::SetNumberLocale(saved);
    ASSERT_TRUE(savedCard);
    auto back = Reloaded(card.ICID).ImagecardAttributes()->Item(Variant(1));
    // A value written by these settings would be "0,35", which SQL reads as two values or as a
    // number without its fraction.
    EXPECT_DOUBLE_EQ(back->IAPosX, 0.35);
    EXPECT_DOUBLE_EQ(back->IAWidth, 0.25);
    EXPECT_DOUBLE_EQ(back->IAPosY, 0.2);
    cTemplate t;
    t.GetTemplate(conn_, layout.TCID);
    EXPECT_DOUBLE_EQ(t.TCWidth, 0.35);
}

// The cosmetic files below the active root, one folder per test.
class Cosmetic : public Cards {
protected:
    void SetUp() override {
        Cards::SetUp();
        const std::string name = std::string("cosmetic_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        sub_ = "";
        // The name of a parameterized test contains a slash before the engine, which would make a
        // nested folder. Turning such characters into underscores gives one folder per test and
        // engine.
        for (char c : name) sub_ += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        std::filesystem::create_directories(Host(sub_));
    }
    // The error_code overloads keep a missing file from throwing, as the second one is absent in
    // most tests. That file lies one level above the root, where removing the folder cannot reach
    // it.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(Host(sub_), ec);
        std::filesystem::remove(Host("..\\" + sub_ + ".png"), ec);
        Cards::TearDown();
    }
    // Takes a path with backslashes below the active root and returns the one that the file calls
    // of this host can open.
    static std::string Host(const std::string& relative) {
        return bx::HostPath(std::string(hostdb::kActiveRootDirectory) + "\\" + relative);
    }
    // The content does not matter, only that the file exists. The folder must be there already,
    // because an ofstream that cannot open its file reports nothing here.
    static void Touch(const std::string& hostPath) { std::ofstream(hostPath) << "x"; }
    // A stored placed image whose list names `oldParameter`, saved again
    // with `newParameter` (none when empty).
    void Replace(const std::string& oldParameter, const std::string& newParameter) {
        auto p = Placed(1, 0);
        // Set by hand, because the placed image is saved on its own and no card is created for it.
        p->ICID = 1;
        p->Manipulations()->Add(Manipulation(ManCosmetic, 0, oldParameter));
        // A failing ASSERT leaves only this helper, and the calling test still goes on to its file
        // checks.
        ASSERT_TRUE(p->Save(conn_));
        auto list = std::make_shared<cImageManipulations>();
        if (!newParameter.empty()) list->Add(Manipulation(ManCosmetic, 0, newParameter));
        // The second save gets a whole new list, not a changed entry. With an empty newParameter
        // that list holds no cosmetic entry at all.
        p->SetManipulations(list);
        ASSERT_TRUE(p->Save(conn_));
    }
    std::string sub_;
};

TEST_P(Cosmetic, TheReplacedFileGoesAndTheSameParameterKeepsIt) {
    const std::string rootId = Scalar("SELECT MIN(RootID) FROM Root_T").ToString();
    // Pads the root number to the three characters in front of a stored path, so 1 becomes "001".
    // The number may have three digits at most, and the lowest root is taken to be the active one
    // that Host writes to.
    const std::string prefix = std::string(3 - rootId.size(), '0') + rootId;
    Touch(Host(sub_ + "\\old.png"));
    Touch(Host(sub_ + "\\kept.png"));
    Replace(prefix + sub_ + "\\kept.png", prefix + sub_ + "\\kept.png");
    EXPECT_TRUE(std::filesystem::exists(Host(sub_ + "\\kept.png")));
    // new.png is never created, so the old file goes without the new one having to exist.
    Replace(prefix + sub_ + "\\old.png", prefix + sub_ + "\\new.png");
    EXPECT_FALSE(std::filesystem::exists(Host(sub_ + "\\old.png")));
    // Without digits the active root; a list without a cosmetic entry deletes too.
    Replace("abc" + sub_ + "\\kept.png", "");
    EXPECT_FALSE(std::filesystem::exists(Host(sub_ + "\\kept.png")));
    // A stored path that starts with a backslash still lies below its root.
    Touch(Host(sub_ + "\\lead.png"));
    Replace(prefix + "\\" + sub_ + "\\lead.png", "");
    EXPECT_FALSE(std::filesystem::exists(Host(sub_ + "\\lead.png")));
}

// A stored card saved again with its overlay replaced: inside the host's
// transaction the old file stays, whether the host then rolls back (and its
// restored row names the file again) or commits (the file is left over);
// outside one, the library's own transaction deletes it once committed.
TEST_P(Cosmetic, TheReplacedFileGoesOnlyOnceTheLibrarysOwnTransactionHasCommitted) {
    const std::string rootId = Scalar("SELECT MIN(RootID) FROM Root_T").ToString();
    const std::string prefix = std::string(3 - rootId.size(), '0') + rootId;
    enum class HostTransaction { None, RolledBack, Committed };
    const struct {
        HostTransaction host;
        bool oldFileStays;
        bool newNameStored;
    } cases[] = {
        {HostTransaction::RolledBack, true, false},
        {HostTransaction::Committed, true, true},
        {HostTransaction::None, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string oldFile = sub_ + "\\old" + std::to_string(n) + ".png";
        // The counter moves on only in the last name, so the old and new names of one case share a
        // number: old0.png and new0.png, then old1.png and new1.png.
        const std::string oldName = prefix + oldFile, newName = prefix + sub_ + "\\new" + std::to_string(n++) + ".png";
        Touch(Host(oldFile));
        cImagecard card;
        card.ICName = "overlay";
        auto placed = Placed(1, 0);
        placed->Manipulations()->Add(Manipulation(6, 90));
        placed->Manipulations()->Add(Manipulation(ManCosmetic, 0, oldName));
        card.ImagecardAttributes()->Add(placed, Variant("K1"));
        ASSERT_TRUE(card.Save(conn_));

        cImagecard loaded = Reloaded(card.ICID);
        ASSERT_EQ(loaded.ImagecardAttributes()->Count(), 1);
        // Changes the entry in a card loaded from the database, so the save below updates stored
        // rows and does not insert new ones.
        for (const auto& m : *loaded.ImagecardAttributes()->Item(Variant(1))->Manipulations()) {
            if (m->ManipulationType() == ManCosmetic) m->StringParameter = newName;
        }
        if (c.host != HostTransaction::None) conn_->BeginTrans();
        ASSERT_TRUE(loaded.Save(conn_));
        if (c.host == HostTransaction::RolledBack) conn_->RollbackTrans();
        if (c.host == HostTransaction::Committed) conn_->CommitTrans();

        EXPECT_EQ(std::filesystem::exists(Host(oldFile)), c.oldFileStays) << static_cast<int>(c.host);
        auto stored = Reloaded(card.ICID).ImagecardAttributes()->Item(Variant(1))->Manipulations();
        ASSERT_EQ(stored->Count(), 2);
        // The cosmetic entry keeps its second place behind the entry of type 6, whichever name is
        // stored.
        EXPECT_EQ(stored->Item(Variant(2))->StringParameter, c.newNameStored ? newName : oldName)
            << static_cast<int>(c.host);
    }
}

TEST_P(Cosmetic, AHostilePathDeletesNothing) {
    Touch(Host(sub_ + "\\a.png"));
    Touch(Host("..\\" + sub_ + ".png"));
    const std::string abs = std::string(hostdb::kActiveRootDirectory) + "\\" + sub_ + "\\a.png";
    // Covers steps to the parent at the start, in the middle and after a leading backslash, an
    // absolute path, wildcards, the folder itself and an empty path. The wildcards would both
    // match a.png, whose name has just one letter.
    for (const std::string& relative :
         {"..\\" + sub_ + ".png", sub_ + "\\..\\..\\" + sub_ + ".png", abs, "\\..\\" + sub_ + ".png",
          sub_ + "\\*.png", sub_ + "\\?.png", sub_, sub_ + "\\", std::string()}) {
        Replace("000" + relative, "000" + sub_ + "\\b.png");
        EXPECT_TRUE(std::filesystem::exists(Host(sub_ + "\\a.png"))) << relative;
        EXPECT_TRUE(std::filesystem::exists(Host("..\\" + sub_ + ".png"))) << relative;
    }
}

TEST_P(Cosmetic, TheRootNumberIsTheFirstThreeCharacters) {
    // Characters of two, three and four bytes (the last two UTF-16 units) before the path.
    for (const std::string start : {"éab", "€ab", "😀a"}) {
        // Created again on each pass, because the pass before deleted it.
        Touch(Host(sub_ + "\\x.png"));
        // Each prefix is three UTF-16 units but four or five bytes in UTF-8. Cutting three bytes
        // from "éab" would leave a "b" before the folder name, and the file would not be found.
        Replace(start + sub_ + "\\x.png", "");
        EXPECT_FALSE(std::filesystem::exists(Host(sub_ + "\\x.png"))) << start;
    }
}

TEST(CosmeticFile, OnlyAPathBelowTheRootNamesAFile) {
    const struct {
        const char* relative;
        const char* file;
    } cases[] = {
        {"sub\\a.png", "R:\\root\\sub\\a.png"}, {"a..b.png", "R:\\root\\a..b.png"}, {"..\\a.png", ""},
        {"sub\\..\\a.png", ""},                 {"C:\\a.png", ""},                  {"\\a.png", "R:\\root\\a.png"},
        {"/a.png", "R:\\root\\a.png"},          {"\\\\sub\\a.png", "R:\\root\\sub\\a.png"}, {"\\..\\a.png", ""},
        {"\\", ""},                             {"*.png", ""},                      {"a?.png", ""},
        {"", ""},                               {"sub\\", ""},                      {"sub/ .. /a", ""},
    };
    // An empty result means that the path names no file. Leading separators are dropped and a
    // slash counts as a backslash. Two dots are refused only as a whole path part, even with
    // spaces around them, so a..b.png remains a valid name.
    for (const auto& c : cases) EXPECT_EQ(CosmeticFile("R:\\root", c.relative), c.file) << c.relative;
    EXPECT_EQ(CosmeticFile("", "a.png"), "");
}

INSTANTIATE_TEST_SUITE_P(All, Cards, ::testing::Values("sqlite", "postgres"), adotest::EngineName);
// The derived fixture needs its own instantiation, since the one for Cards does not run the tests
// declared on Cosmetic.
INSTANTIATE_TEST_SUITE_P(All, Cosmetic, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
