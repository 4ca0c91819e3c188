// Fixed-width names used across the camera platform.
#ifndef PLATFORM_KV_TYPES_H
#define PLATFORM_KV_TYPES_H
#include <stdint.h>
typedef uint32_t u32;
typedef int32_t s32;
typedef uint16_t u16;
typedef int64_t INT64;
#endif
