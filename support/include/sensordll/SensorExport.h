/**
 * @file SensorExport.h
 * @brief Symbols of libsensordll.so are hidden unless marked with SENSOR_API.
 */
#ifndef SUPPORT_SENSOR_EXPORT_H
#define SUPPORT_SENSOR_EXPORT_H
/// Marks a declaration exported from the shared library.
#define SENSOR_API __attribute__((visibility("default")))
#endif
