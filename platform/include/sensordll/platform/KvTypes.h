/**
 * @file
 * @brief Fixed-width names used across the camera platform.
 */
#ifndef PLATFORM_KV_TYPES_H
#define PLATFORM_KV_TYPES_H
#include <stdint.h>
/// Unsigned 32-bit integer.
typedef uint32_t u32;
/// Signed 32-bit integer.
typedef int32_t s32;
/// Unsigned 16-bit integer.
typedef uint16_t u16;
/// Signed 64-bit integer.
typedef int64_t INT64;
#endif
