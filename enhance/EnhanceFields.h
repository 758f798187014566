// The numeric fields of the enhancement dialog and the values it hands back
// to a device record. Gamma and the histogram cuts are read one way in the
// check, the spin step and the read-back: a comma is taken as a point and the
// leading number counts, so "1,5" is 1.5 in every locale.
#pragma once

#include <cstdint>
#include <string>

#include "enhance/cDevice.h"

namespace BXEnhanc {

enum class FieldKind {
    Whole,  // brightness and contrast: -100..100
    Gamma,  // 0.01..5 typed, 0.1..5 by the spin
    Cut,    // histogram cuts: 0..20 per cent
};

// The value a field's text stands for.
double FieldValue(FieldKind kind, const std::string& text);
// Whether a typed character reaches the field.
bool FieldKeyAllowed(FieldKind kind, int16_t keyAscii);
// The text a field shows after the user leaves it: bounds and defaults for
// text out of range or not a number; text in range stays as typed.
std::string CheckField(FieldKind kind, const std::string& text);
// One click of a spin button: the field's value moved by `step`, kept
// within min..max. `normal` False swaps the direction (spin controls whose
// arrows report the other way round).
std::string StepField(const std::string& text, double step, double max, double min, bool up, bool normal);

// What the dialog's value controls show.
struct DialogValues {
    std::string txtB = "-5";
    std::string txtC = "5";
    std::string txtG;
    std::string txtLow;
    std::string txtHigh;
    bool chkEQ = false;
    bool chkNR = false;
    std::string cboNRSize;  // the selected item, "3 x 3" ...
    int32_t sldNRThreshold = 0;
    bool chkStretch = false;
    bool chkEE = false;
    int32_t sldEEAmount = 0;
    int32_t sldEEThreshold = 0;
    std::string cboEESize;
};

// Copies the shown values into the record's enhancement fields; the others
// keep theirs. Overflow of a field's width raises the overflow error before
// anything is changed.
void ReadBackValues(const DialogValues& v, cDevice& dev);

}  // namespace BXEnhanc
