// The functions abort reports name for checks made inside the implementation's objects:
// the controller's own members and the documented style routines, as a firmware engineer
// reading a report looks them up, not the object that happens to make the check now.
// Signatures are spelt as GCC spells them, whichever compiler built the library.
#ifndef SENSOR_REPORT_SITES_H
#define SENSOR_REPORT_SITES_H

#include <sensordll/SensorLog.h>

namespace sensorctl {
namespace site {

// Controller members.
constexpr sensorlog::Site kInit{"init", "bool ISensorController::init(const ModuleConfigure&)"};
constexpr sensorlog::Site kUinit{"uinit", "void ISensorController::uinit()"};
constexpr sensorlog::Site kAllocateSchemes{"allocateSchemes", "void ISensorController::allocateSchemes()"};
constexpr sensorlog::Site kSetParameters{"setParameters",
                                         "int ISensorController::setParameters(KeyVal*, u32, bool)"};
constexpr sensorlog::Site kFlush{"flush", "int ISensorController::flush()"};
constexpr sensorlog::Site kGetParameter{"getParameter", "bool ISensorController::getParameter(int, int&)"};
constexpr sensorlog::Site kGetAllParameters{"getAllParameters",
                                            "bool ISensorController::getAllParameters(std::string&)"};
constexpr sensorlog::Site kSwitchTo{"switch_to", "int ISensorController::switch_to(int, bool)"};
constexpr sensorlog::Site kLPRSwitchTo{"LPR_switch_to", "int ISensorController::LPR_switch_to(int)"};
constexpr sensorlog::Site kSetParamScheme{"setParamScheme", "bool ISensorController::setParamScheme(int)"};
constexpr sensorlog::Site kSetParamMode{"setParamMode", "bool ISensorController::setParamMode(int)"};
constexpr sensorlog::Site kSensorThread{"sensorThread", "int ISensorController::sensorThread()"};
constexpr sensorlog::Site kReadDayNightCalm{"readDayNightCalm", "void ISensorController::readDayNightCalm()"};
constexpr sensorlog::Site kRestore{"restore", "int ISensorController::restore(int)"};
constexpr sensorlog::Site kResetToLastParameters{"resetToLastParameters",
                                                 "bool ISensorController::resetToLastParameters()"};
constexpr sensorlog::Site kResetParameters{"resetParameters", "bool ISensorController::resetParameters()"};
constexpr sensorlog::Site kGetUIStyleFile{"getUIStyleFile",
                                          "std::string ISensorController::getUIStyleFile()"};
constexpr sensorlog::Site kGetSensorParamRange{
    "getSensorParamRange", "bool ISensorController::getSensorParamRange(int, int&, std::string&)"};

// Key handlers.
constexpr sensorlog::Site kDoHwdr{"doHwdr", "int ISensorController::doHwdr(u32, u32, void*)"};
constexpr sensorlog::Site kDoImageAdjust{"doImageAdjust",
                                         "int ISensorController::doImageAdjust(u32, u32, void*)"};
constexpr sensorlog::Site kDoDIS{"doDIS", "int ISensorController::doDIS(u32, u32, void*)"};
constexpr sensorlog::Site kDoPanoTuning{"doIaCmd_PanoTuning",
                                        "int ISensorController::doIaCmd_PanoTuning(u32, u32, void*)"};
constexpr sensorlog::Site kDoMirror{"doMirror", "int ISensorController::doMirror(u32, u32, void*)"};
constexpr sensorlog::Site kDoBeaway{"doBeaway", "int ISensorController::doBeaway(u32, u32, void*)"};

// Style routines: the system configuration, the merge, the dynamic style, the factory set.
constexpr sensorlog::Site kInitSysConf{"initSysConf",
                                       "int initSysConf(int, const ModuleConfigure&, SysConfig*)"};
constexpr sensorlog::Site kMergeStyle{"mergeStyle", "int mergeStyle(ModuleConfig*, char**, const char*)"};
constexpr sensorlog::Site kGetDnaStyle{"getDnaStyle",
                                       "int getDnaStyle(int, const char*, std::string&, bool)"};
constexpr sensorlog::Site kGetFctData{"getFctData", "int getFctData(int, const char*, KeyVal*, u32*, bool)"};

}  // namespace site
}  // namespace sensorctl

#endif
