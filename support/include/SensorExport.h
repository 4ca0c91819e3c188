// Symbols of libsensordll.so are hidden unless marked here.
#ifndef SUPPORT_SENSOR_EXPORT_H
#define SUPPORT_SENSOR_EXPORT_H
#define SENSOR_API __attribute__((visibility("default")))
#endif
