// The page's own files, embedded into the binary at build time (web/).
#ifndef SENSOR_SIM_WEB_ASSETS_H
#define SENSOR_SIM_WEB_ASSETS_H

#include <cstddef>
#include <string>

namespace sensorsim {

struct WebAsset {
    const char* path;  // "/index.html"
    const char* mime;
    const char* data;
    size_t size;
};

// nullptr when no file has this path.
const WebAsset* findWebAsset(const std::string& path);

}  // namespace sensorsim

#endif
