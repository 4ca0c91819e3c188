/**
 * @file OnvifExport.h
 * @brief Symbols of libsensordll_onvif.so are hidden unless marked with SENSOR_ONVIF_API.
 */
#ifndef SENSOR_ONVIF_EXPORT_H
#define SENSOR_ONVIF_EXPORT_H
/// Marks a declaration exported from the shared library.
#define SENSOR_ONVIF_API __attribute__((visibility("default")))
#endif
