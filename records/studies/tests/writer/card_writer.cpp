// A workstation saving image cards, as a process of its own: the tests run
// two at once on one database. Arguments: the connection string, the
// patient's key, a name for the cards, the first image key and the number
// of cards. Card i is named "<name><i>" and shows the images first + 2i and
// first + 2i + 1, each with one manipulation whose number is i. Prints each
// failed save on standard error; the exit status is 0 when all succeeded.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/error.h"
#include "records/studies/cImagecard.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s CONNECTION PATIENT NAME FIRST_IMAGE CARDS\n", argv[0]);
        return 2;
    }
    const int patient = std::atoi(argv[2]), first = std::atoi(argv[4]), cards = std::atoi(argv[5]);
    const std::string name = argv[3];
    auto conn = ado::Connection::Create();
    try {
        conn->Open(argv[1]);
    } catch (const com::Error& e) {
        std::fprintf(stderr, "open: %s\n", e.Description.c_str());
        return 2;
    }
    int failures = 0;
    for (int i = 0; i < cards; ++i) {
        BXClass::cImagecard card;
        card.ICPID = patient;
        card.ICName = name + std::to_string(i);
        for (int k = 0; k < 2; ++k) {
            auto placed = std::make_shared<BXClass::cImagecardAttribute>();
            placed->ImageID = first + 2 * i + k;
            placed->IAPosX = 0.2 * k;
            auto m = std::make_shared<BXClass::cImageManipulation>();
            m->SetManipulationType(6);
            m->LongParameter = i;
            placed->Manipulations()->Add(m);
            card.ImagecardAttributes()->Add(placed, com::Variant("K" + std::to_string(k)));
        }
        try {
            if (!card.Save(conn)) {
                ++failures;
                std::fprintf(stderr, "card %d: not saved\n", i);
            }
        } catch (const com::Error& e) {
            ++failures;
            std::fprintf(stderr, "card %d: %d %s\n", i, e.Number, e.Description.c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}
