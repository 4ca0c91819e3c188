// Direct lens and exposure controls. Live moves go straight to the library and are not
// stored; the light switches and the shutter go through the parameter engine.
#include "Lens.h"

#include "Controller.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sensordll/platform/StringHandler.h>
#include <sensordll/platform/ia_ioctrl.h>

namespace {

// Lens position at each zoom ratio from 1x to 16x.
constexpr u32 kZoomRatioTable[] = {16384, 24576, 27264, 28672, 29056, 29440, 29728, 30016,
                                   30208, 30400, 30560, 30720, 30912, 31104, 31232, 31424};
constexpr u32 kZoomRatioSteps = sizeof(kZoomRatioTable) / sizeof(kZoomRatioTable[0]);
static_assert(kZoomRatioSteps == 16, "one lens position per ratio 1x..16x");

constexpr int kIrisMin = 256;
constexpr int kIrisMax = 25600;
// The library reads this as "fully open", beyond the adjustable window.
constexpr int kIrisOpen = 1048576;

constexpr s32 kExposeModeManualIris = 3;

// Commands whose numbers differ from their keys in the key-command map.
constexpr u32 kIrisUpCmd = 83;        // KEY_IRIS_UP
constexpr u32 kIrisDownCmd = 84;      // KEY_IRIS_DOWN
constexpr u32 kWhiteSwitchCmd = 168;  // KEY_WHITE_SWITCH
constexpr u32 kWhiteModeCmd = 169;    // KEY_WHITE_MODE
constexpr size_t kShutterLadderMax = 30;

// Ratio in thousandths, interpolated linearly between table entries.
int zoomRatio(u32 p_nPosition) {
    if (p_nPosition <= kZoomRatioTable[0]) return 1000;
    for (u32 k = 0; k + 1 < kZoomRatioSteps; ++k) {
        const u32 nLow = kZoomRatioTable[k];
        const u32 nHigh = kZoomRatioTable[k + 1];
        if (nLow < p_nPosition && p_nPosition <= nHigh)
            return static_cast<int>((k + 2) * 1000 - (nHigh - p_nPosition) * 1000 / (nHigh - nLow));
    }
    // Beyond the last entry the lens is at its longest end.
    return static_cast<int>(kZoomRatioSteps * 1000);
}

int clampIris(int p_nValue) {
    if (p_nValue < kIrisMin) return kIrisMin;
    if (p_nValue > kIrisMax) return kIrisOpen;
    return p_nValue;
}

}  // namespace

namespace sensorctl {

bool Lens::sendSet(u32 p_nCmd, s32 p_nValue) {
    return SNS_SUCCESS == m_objBridge.doIaCmd(p_nCmd, IA_CMD_OPT_SET, &p_nValue);
}

bool Lens::sendGet(u32 p_nCmd, void* p_pValue) {
    return SNS_SUCCESS == m_objBridge.doIaCmd(p_nCmd, IA_CMD_OPT_GET, p_pValue);
}

// Iris moves need manual iris exposure first; without it they would have no effect.
bool Lens::irisCommand(u32 p_nCmd, s32 p_nValue) {
    if (!sendSet(KEY_EXPOSE_MODE, kExposeModeManualIris)) return false;
    return sendSet(p_nCmd, p_nValue);
}

// Infrared and white light are never on together: switching one on switches the other
// off first.
bool Lens::switchLight(u32 p_nKey, int p_nValue, bool (Lens::*p_fnGetOther)(int&),
                       bool (Lens::*p_fnSetOther)(int)) {
    if (p_nValue == 1) {
        int nOther = 0;
        if (!(this->*p_fnGetOther)(nOther)) return false;
        if (nOther == 1 && !(this->*p_fnSetOther)(0)) return false;
    }
    return setValue(p_nKey, p_nValue);
}

bool Lens::setValue(u32 p_nKey, int p_nValue) {
    return SNS_SUCCESS == m_objHost.setParameter(static_cast<int>(p_nKey), p_nValue, true);
}

// Position of the library's current shutter in the ladder.
bool Lens::currentShutter(const std::vector<int>& p_vecLadder, size_t& p_nPos, int& p_nCurrent) {
    if (!sendGet(KEY_MAX_SHUTTER, &p_nCurrent)) return false;
    const auto it = std::find(p_vecLadder.begin(), p_vecLadder.end(), p_nCurrent);
    if (it == p_vecLadder.end()) return false;
    p_nPos = static_cast<size_t>(it - p_vecLadder.begin());
    return true;
}

bool Lens::focusFar() {
    sendSet(KEY_AUTO_FOCUS_MODE, 1);
    return sendSet(KEY_FOCUS_FAR, 1);
}

bool Lens::focusNear() {
    sendSet(KEY_AUTO_FOCUS_MODE, 1);
    return sendSet(KEY_FOCUS_NEAR, 1);
}

bool Lens::zoomIn() { return sendSet(KEY_ZOOM_IN, 1); }

bool Lens::zoomOut() { return sendSet(KEY_ZOOM_OUT, 1); }

bool Lens::setZoomValue(int p_nValue) { return sendSet(KEY_MZ_POSITION, p_nValue); }

bool Lens::getZoomValue(int& p_nPosition, int& p_nRatio) {
    if (!sendGet(KEY_MZ_POSITION, &p_nPosition)) return false;
    p_nRatio = zoomRatio(static_cast<u32>(p_nPosition));
    return true;
}

bool Lens::setPTZRunState(int p_nValue) { return sendSet(IA_CMD_PTZ_RUN_STATE, p_nValue); }

bool Lens::setFocusValue(int p_nValue) { return sendSet(KEY_MF_POSITION, p_nValue); }

bool Lens::getFocusValue(int& p_nValue) { return sendGet(KEY_MF_POSITION, &p_nValue); }

bool Lens::setFocusMode(int p_nValue) { return sendSet(KEY_AUTO_FOCUS_MODE, p_nValue); }

bool Lens::getFocusMode(int& p_nValue) { return sendGet(KEY_AUTO_FOCUS_MODE, &p_nValue); }

bool Lens::getAFStatistic(unsigned& p_nValue) { return sendGet(IA_CMD_AF_STATISTIC, &p_nValue); }

bool Lens::irisUp() { return irisCommand(kIrisUpCmd, 1); }

bool Lens::irisDown() { return irisCommand(kIrisDownCmd, 1); }

bool Lens::setIrisValue(int p_nValue) { return irisCommand(KEY_IRIS_POSITION, clampIris(p_nValue)); }

bool Lens::getIrisValue(int& p_nValue) { return sendGet(KEY_IRIS_POSITION, &p_nValue); }

bool Lens::getWDR(int& p_nValue) { return sendGet(KEY_WDR_MODE, &p_nValue); }

bool Lens::setIRSwitch(int p_nValue) {
    return switchLight(KEY_IR_SWITCH, p_nValue, &Lens::getWhiteSwitch, &Lens::setWhiteSwitch);
}

bool Lens::getIRSwitch(int& p_nValue) { return sendGet(KEY_IR_SWITCH, &p_nValue); }

bool Lens::setWhiteSwitch(int p_nValue) {
    return switchLight(KEY_WHITE_SWITCH, p_nValue, &Lens::getIRSwitch, &Lens::setIRSwitch);
}

bool Lens::getWhiteSwitch(int& p_nValue) { return sendGet(kWhiteSwitchCmd, &p_nValue); }

bool Lens::setWhiteMode(int p_nValue) {
    return setValue(KEY_WHITE_MODE, p_nValue);
}

bool Lens::getWhiteMode(int& p_nValue) { return sendGet(kWhiteModeCmd, &p_nValue); }

bool Lens::readShutterLadder(std::vector<int>& p_vecLadder) {
    int nDefault = 0;
    std::string strRange;
    // A failed query leaves an empty or partial text, which gives a short ladder.
    m_objStyle.getSensorParamRange(KEY_MAX_SHUTTER, nDefault, strRange);

    size_t nPos = 0;
    while (p_vecLadder.size() < kShutterLadderMax) {
        const size_t nBlank = strRange.find(' ', nPos);
        const bool bLast = nBlank == std::string::npos;
        const std::string strToken = bLast ? strRange.substr(nPos) : strRange.substr(nPos, nBlank - nPos);
        if (bLast && strToken.empty()) break;
        int nValue = 0;
        StringHandler::str2type<int>(strToken, nValue);
        p_vecLadder.push_back(nValue);
        if (bLast) break;
        nPos = nBlank + 1;
    }
    return !p_vecLadder.empty();
}

bool Lens::stepShutter(int p_nStep) {
    std::vector<int> vecLadder;
    readShutterLadder(vecLadder);
    size_t nPos = 0;
    int nCurrent = 0;
    if (!currentShutter(vecLadder, nPos, nCurrent)) return false;
    // At either end the current value is applied again.
    const long nNext = static_cast<long>(nPos) + p_nStep;
    const int nValue = nNext >= 0 && nNext < static_cast<long>(vecLadder.size())
                           ? vecLadder[static_cast<size_t>(nNext)]
                           : nCurrent;
    return setValue(KEY_MAX_SHUTTER, nValue);
}

bool Lens::setShutterValue(int p_nIndex) {
    std::vector<int> vecLadder;
    readShutterLadder(vecLadder);
    if (p_nIndex < 0 || static_cast<size_t>(p_nIndex) >= vecLadder.size()) return false;
    return setValue(KEY_MAX_SHUTTER, vecLadder[static_cast<size_t>(p_nIndex)]);
}

bool Lens::getShutterValue(int& p_nIndex) {
    std::vector<int> vecLadder;
    readShutterLadder(vecLadder);
    size_t nPos = 0;
    int nCurrent = 0;
    if (!currentShutter(vecLadder, nPos, nCurrent)) return false;
    p_nIndex = static_cast<int>(nPos);
    return true;
}

bool Lens::shutterUp() { return stepShutter(1); }

bool Lens::shutterDown() { return stepShutter(-1); }

bool Lens::getCameraVerInf(std::string& p_strText) {
    char szVersion[IA_CAMERA_VERSION_LEN] = {0};
    if (!sendGet(IA_CMD_CAMERA_VERSION, szVersion)) return false;
    // A library that fills all 50 bytes without a terminator is still read only within them.
    p_strText.assign(szVersion, strnlen(szVersion, sizeof(szVersion)));
    return true;
}

int Lens::getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) {
    MutexLock objGuard(m_objZoomFocusMutex);
    p_objParam = m_objZoomFocusParam;
    return 0;
}

int Lens::setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) {
    MutexLock objGuard(m_objZoomFocusMutex);
    m_objZoomFocusParam = p_objParam;
    m_objBridge.setZoomFocusLocked(m_objZoomFocusParam.getLockZoomFocusEnable());
    return 0;
}

}  // namespace sensorctl
