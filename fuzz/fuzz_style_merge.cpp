// Style and diversity documents come from the camera's file system: any text must
// merge without a crash. The first byte splits the input into the two documents.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <sensordll/SensorStyle.h>
#include <sensordll/SensorTypes.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/sensor-fuzz-XXXXXX";
    if (mkdtemp(root) == nullptr) abort();
    setenv("SENSOR_ROOT", root, 1);
    std::string tmp = std::string(root) + "/tmp";
    mkdir(tmp.c_str(), 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t split = data[0] % size;
    std::string style(reinterpret_cast<const char*>(data + 1), split > 0 ? split - 1 : 0);
    std::string diversity(reinterpret_cast<const char*>(data + split), size - split);
    ModuleConfig module;
    memset(&module, 0, sizeof(module));
    strcpy(module.szDetail, "(lens=F2.8)(isInfrared=1)(model=B2)");
    char* text = static_cast<char*>(calloc(style.size() + 1, 1));
    memcpy(text, style.data(), style.size());
    mergeStyle(&module, &text, diversity.c_str());
    free(text);
    return 0;
}
