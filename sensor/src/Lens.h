// Direct lens and exposure controls: live moves straight to the image-algorithm
// library, the lights and the shutter through the controller's host set of one value
// (under the host lock), and the zoom/focus lock the host sets. Not exported.
#ifndef SENSOR_LENS_H
#define SENSOR_LENS_H

#include <string>
#include <vector>

#include <sensordll/SensorTypes.h>
#include <sensordll/platform/SensorZoomFocusParam.h>

#include "Bridge.h"
#include "Mutex.h"
#include "StyleConfig.h"

namespace sensorctl {

class Controller;

class Lens {
public:
    // p_objHost: the controller, whose host set of one value the lights and the shutter use.
    Lens(Controller& p_objHost, Bridge& p_objBridge, StyleConfig& p_objStyle)
        : m_objHost(p_objHost), m_objBridge(p_objBridge), m_objStyle(p_objStyle) {}
    Lens(const Lens&) = delete;
    Lens& operator=(const Lens&) = delete;

    bool focusFar();
    bool focusNear();
    bool zoomIn();
    bool zoomOut();
    bool setZoomValue(int p_nValue);
    bool getZoomValue(int& p_nPosition, int& p_nRatio);
    bool setPTZRunState(int p_nValue);
    bool setFocusValue(int p_nValue);
    bool getFocusValue(int& p_nValue);
    bool setFocusMode(int p_nValue);
    bool getFocusMode(int& p_nValue);
    bool getAFStatistic(unsigned& p_nValue);
    bool irisUp();
    bool irisDown();
    bool setIrisValue(int p_nValue);
    bool getIrisValue(int& p_nValue);
    bool getWDR(int& p_nValue);
    bool setIRSwitch(int p_nValue);
    bool getIRSwitch(int& p_nValue);
    bool setWhiteSwitch(int p_nValue);
    bool getWhiteSwitch(int& p_nValue);
    bool setWhiteMode(int p_nValue);
    bool getWhiteMode(int& p_nValue);
    bool setShutterValue(int p_nIndex);
    bool getShutterValue(int& p_nIndex);
    bool shutterUp();
    bool shutterDown();
    bool getCameraVerInf(std::string& p_strText);
    int getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) EXCLUDES(m_objZoomFocusMutex);
    int setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) EXCLUDES(m_objZoomFocusMutex);

private:
    bool sendSet(u32 p_nCmd, s32 p_nValue);
    bool sendGet(u32 p_nCmd, void* p_pValue);
    bool irisCommand(u32 p_nCmd, s32 p_nValue);
    bool switchLight(u32 p_nKey, int p_nValue, bool (Lens::*p_fnGetOther)(int&),
                     bool (Lens::*p_fnSetOther)(int));
    bool readShutterLadder(std::vector<int>& p_vecLadder);
    bool currentShutter(const std::vector<int>& p_vecLadder, size_t& p_nPos, int& p_nCurrent);
    bool stepShutter(int p_nStep);

    // A set of one value, as the host makes it.
    bool setValue(u32 p_nKey, int p_nValue);

    Controller& m_objHost;
    Bridge& m_objBridge;
    StyleConfig& m_objStyle;
    Mutex m_objZoomFocusMutex;
    SensorZoomFocusParam m_objZoomFocusParam GUARDED_BY(m_objZoomFocusMutex);
};

}  // namespace sensorctl

#endif
