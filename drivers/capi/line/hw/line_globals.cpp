/*
 * Defines two global objects that live as long as the program.
 */
#include "driver_line_settings.h"
#include "line_event_seams.h"

DriverLineSettings driverLineSettings;
LineEventSeams lineEventSeams;
