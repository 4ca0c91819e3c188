// The machine information and module configuration files describe the unit; whatever
// they hold, parsing them and starting a controller with the result must not fault.
// The first byte splits the input into the two files; its top bit picks the channel.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/platform/MachineInfo.h>
#include <sensordll/platform/ModuleConfigure.h>

#include "FuzzRoot.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzroot::dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t split = 1 + (data[0] & 0x7F) % size;
    const char* text = reinterpret_cast<const char*>(data);
    fuzzroot::writeFile(SNS_MACHINE_INFO_FILE, std::string(text + 1, split > 1 ? split - 1 : 0));
    fuzzroot::writeFile(SNS_MODULE_CONFIG_FILE, std::string(text + split, size - split));

    MachineInfo objMachineInfo;
    SystemInfoParser::parseMachineInfo(fuzzroot::path(SNS_MACHINE_INFO_FILE), objMachineInfo);
    std::vector<ModuleConfigure> vecModules;
    ModuleConfigureParser::parse(fuzzroot::path(SNS_MODULE_CONFIG_FILE), objMachineInfo.getHardwareModel(),
                                 objMachineInfo.getHardwareCode(), vecModules);
    const ModuleConfigure objModule = vecModules.empty() ? ModuleConfigure() : vecModules.front();

    ISensorController objController;
    objController.setChannelID((data[0] & 0x80) != 0 ? 2 : 1);
    objController.init(objModule);
    std::string all;
    objController.getAllParameters(all);
    objController.uinit();
    return 0;
}
