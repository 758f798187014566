// SensorAPI: where a sensor driver would be opened and closed. The capture
// application does that work, so these only keep the flags.
#pragma once

#include <cstdint>

namespace SensorAPI {

extern bool bSensorOpen;  // the sensor is marked open
extern bool bClosing;     // the plugin is shutting down: no new activation

// Marks the sensor open; always true. Arg is not used.
bool OpenSensor(int32_t& Arg);
// Stops the main form's ActiveTimer, notes "Closing hardware." on the status
// log and marks the sensor closed.
void CloseSensor();

}  // namespace SensorAPI
