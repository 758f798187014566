/*
 * Keeps the sensor's state purely as flags; closing raises bClosing while the timer is stopped and
 * the log written, then clears both flags.
 */
#include "plugins/capture/SensorAPI.h"

#include "plugins/capture/frmMain.h"
#include "plugins/capture/mdlGlobal.h"

namespace SensorAPI {

bool bSensorOpen = false;
bool bClosing = false;

bool OpenSensor(int32_t&) {
    bSensorOpen = true;
    return true;
}

void CloseSensor() {
    bClosing = true;
    // Instance() can be null when there is no main form, and closing then goes on without a timer
    // to stop.
    if (frmMain* f = frmMain::Instance()) f->ActiveTimer.SetEnabled(false);
    mdlGlobal::AddStatus("Closing hardware.");
    bSensorOpen = false;
    bClosing = false;
}

}  // namespace SensorAPI
