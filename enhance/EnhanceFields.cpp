/*
 * Turns the text of the enhancement dialog's number fields into values and back. Key filter, check
 * on leaving and spin step each work on one field's text and keep no state, while the read-back
 * converts all shown values into a device record. Text goes through the Val conversion, with
 * commas made points first for gamma and cuts. The record holds scaled whole numbers, gamma in
 * hundredths and cuts in tenths, and the check applies its bounds in those same units.
 */
#include "enhance/EnhanceFields.h"

#include <cctype>

#include "platform/com/error.h"
#include "platform/com/runtime.h"

namespace BXEnhanc {

namespace {

std::string CommaAsPoint(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

// Blanks around, an optional sign, digits with at most one point, and at
// least one digit.
bool IsPlainNumber(const std::string& text) {
    const std::string t = vb::Trim(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool digit = false;
    bool point = false;
    for (; i < t.size(); ++i) {
        // The cast matters: isdigit is undefined for negative values, which a signed char gives
        // for bytes above 127.
        if (std::isdigit(static_cast<unsigned char>(t[i]))) digit = true;
        else if (t[i] == '.' && !point) point = true;
        else return false;
    }
    // Rejects a lone sign, a lone point and empty text, which all pass the loop.
    return digit;
}

int32_t Round32(double v) { return vb::CLng(vb::Variant(v)); }
int16_t Round16(double v) { return vb::CInt(vb::Variant(v)); }

}  // namespace

double FieldValue(FieldKind kind, const std::string& text) {
    return vb::Val(kind == FieldKind::Whole ? text : CommaAsPoint(text));
}

bool FieldKeyAllowed(FieldKind kind, int16_t keyAscii) {
    // 8 is the backspace key.
    if (keyAscii == 8 || (keyAscii >= '0' && keyAscii <= '9')) return true;
    if (kind == FieldKind::Whole) return keyAscii == '-';
    return keyAscii == ',' || keyAscii == '.';
}

std::string CheckField(FieldKind kind, const std::string& text) {
    switch (kind) {
    case FieldKind::Whole: {
        // The bounds come before the number test, so "500x" becomes "100" through its leading
        // number, while "50x" becomes "0".
        const double v = vb::Val(text);
        if (v < -100) return "-100";
        if (v > 100) return "100";
        if (!vb::IsNumeric(vb::Variant(text))) return "0";
        return text;
    }
    case FieldKind::Gamma: {
        if (!IsPlainNumber(CommaAsPoint(text))) return "1";
        // In hundredths: "5,2" gives 520, above 500, and the field shows "5"; "0" gives 0 and the
        // field shows the text of 0.01.
        const double v = FieldValue(kind, text) * 100;
        if (v < 1) return vb::CStr(vb::Variant(1.0 / 100));
        if (v > 500) return "5";
        return text;
    }
    case FieldKind::Cut: {
        if (!IsPlainNumber(CommaAsPoint(text))) return "0";
        // In tenths: "20.5" gives 205, above 200, and becomes "20".
        const double v = FieldValue(kind, text) * 10;
        if (v < 0) return "0";
        if (v > 200) return "20";
        return text;
    }
    }
    return text;
}

std::string StepField(const std::string& text, double step, double max, double min, bool up, bool normal) {
    if (!normal) up = !up;
    const double v = vb::Val(CommaAsPoint(text));
    double next;
    // A step that would pass the limit lands on it: 4.95 + 0.1 with a max of 5 gives 5.
    if (up) next = v + step <= max ? v + step : max;
    else next = v - step >= min ? v - step : min;
    return vb::CStr(vb::Variant(next));
}

void ReadBackValues(const DialogValues& v, cDevice& dev) {
    // Every conversion first, so that an overflow leaves the record whole.
    const int32_t brightness = Round32(FieldValue(FieldKind::Whole, v.txtB));
    const int32_t contrast = Round32(FieldValue(FieldKind::Whole, v.txtC));
    const int32_t gamma = Round32(FieldValue(FieldKind::Gamma, v.txtG) * 100);
    const int32_t lowCut = Round32(FieldValue(FieldKind::Cut, v.txtLow) * 10);
    const int32_t highCut = Round32(FieldValue(FieldKind::Cut, v.txtHigh) * 10);
    // Two characters are enough for the size: "3 x 3" gives "3 ", read as 3. With nothing selected
    // the text is empty and the size 0.
    const int16_t nrSize = Round16(vb::Val(v.cboNRSize.substr(0, 2)));
    const int16_t nrThreshold = Round16(v.sldNRThreshold);
    // Multiplied as a double, so a large slider value reaches the overflow check in Round32
    // instead of overflowing in integer arithmetic.
    const int32_t eeAmount = Round32(static_cast<double>(v.sldEEAmount) * 10);
    const int32_t eeSize = Round32(vb::Val(v.cboEESize.substr(0, 2)));
    dev.Brightness = brightness;
    dev.Contrast = contrast;
    dev.Gamma = gamma;
    dev.LowCut = lowCut;
    dev.HighCut = highCut;
    dev.EQ = v.chkEQ;
    dev.NR = v.chkNR;
    dev.NRSize = nrSize;
    dev.NRThreshold = nrThreshold;
    dev.Stretch = v.chkStretch;
    dev.EdgeEnhLevel = v.chkEE ? 1 : 0;
    dev.EEAmount = eeAmount;
    dev.EEThreshold = v.sldEEThreshold;
    dev.EESize = eeSize;
}

}  // namespace BXEnhanc
