// The public controller: every call goes to the implementation's object that owns it.

#include <sensordll/SensorLog.h>

#include "Controller.h"

using sensorctl::Controller;

ISensorController::ISensorController() : m_pImpl(new Controller()) {}

// This object is the sole owner of the implementation. The host's sink may destroy the controller
// from inside a callback: the delivery thread holds its own share of the event queue, so the queue
// outlives this delete until that callback has returned.
ISensorController::~ISensorController() { delete m_pImpl; }

// Object, start-up and shut-down.
void ISensorController::setChannelID(int p_nChannel) { m_pImpl->bridge().setChannelID(p_nChannel); }
// The module is handed on as a bare pointer; nothing at this level copies or frees it.
void ISensorController::setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule) {
    m_pImpl->bridge().setVideoStreamModule(p_pVideoStreamModule);
}
int ISensorController::getSensorType() { return m_pImpl->style().getSensorType(); }
int ISensorController::getSensorStatus() { return m_pImpl->getSensorStatus(); }
void ISensorController::printDebugMsg() {}
int ISensorController::paramCheck() { return m_pImpl->store().paramCheck(); }
bool ISensorController::init(const ModuleConfigure& p_objModuleConfigure) {
    return m_pImpl->init(p_objModuleConfigure);
}
void ISensorController::uinit() { m_pImpl->uinit(); }

// Key-command map and parameter engine.
int ISensorController::findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stKeyCmd) {
    return m_pImpl->engine().findFromKeyCmdMap(p_pKeyCmdMap, p_nKey, p_stKeyCmd);
}
int ISensorController::setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache) {
    return m_pImpl->setParameters(p_pKeyval, p_nKeyValNum, p_bUpdateCache);
}
int ISensorController::flush() { return m_pImpl->flush(); }

// Scheme value accessors.
int ISensorController::setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) {
    // The scheme is unsigned here but a signed int in switch_to and LPR_switch_to. A negative
    // index converted on the way in turns into a very large one, -1 into 4294967295, so test the
    // sign before converting.
    return m_pImpl->store().setKeyValToCache(p_nScheme, p_nKey, p_nValue, p_bAnyScheme);
}
int ISensorController::getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nValue) {
    return m_pImpl->store().getKeyValFromCache(p_nScheme, p_nKey, p_nValue);
}
bool ISensorController::isKeyValSame(const KeyVal& p_stKeyVal) {
    return m_pImpl->store().isKeyValSame(p_stKeyVal);
}

// Values and texts.
int ISensorController::setParameters(const std::string& p_strParameters, bool p_bUpdateCache) {
    return m_pImpl->setParameters(p_strParameters, p_bUpdateCache);
}
int ISensorController::setParameter(int p_nKey, int p_nValue, bool p_bUpdateCache) {
    return m_pImpl->setParameter(p_nKey, p_nValue, p_bUpdateCache);
}
// The value comes back through the reference and the bool tells whether the read worked, so test
// the result before using p_nVal.
bool ISensorController::getParameter(int p_nKey, int& p_nVal) {
    return m_pImpl->getParameter(p_nKey, p_nVal);
}
bool ISensorController::getParameters(const std::string& p_strIds, std::string& p_strOut) {
    return m_pImpl->getParameters(p_strIds, p_strOut);
}
bool ISensorController::getAllParameters(std::string& p_strOut) {
    return m_pImpl->getAllParameters(p_strOut);
}
bool ISensorController::parseSensorParameter(const std::string& p_strText,
                                             std::vector<std::string>& p_vecItems) {
    return m_pImpl->parseSensorParameter(p_strText, p_vecItems);
}
bool ISensorController::getCmdExecStatus(int p_nCmd, int& p_nValue) {
    return m_pImpl->getCmdExecStatus(p_nCmd, p_nValue);
}
int ISensorController::SensorCheck(std::string& p_strText) { return m_pImpl->SensorCheck(p_strText); }
bool ISensorController::getBeaway(int& p_nVal) { return m_pImpl->getBeaway(p_nVal); }
bool ISensorController::getMirrorValue(int& p_nVal) { return m_pImpl->getMirrorValue(p_nVal); }
bool ISensorController::setMirrorMode(int p_nVal) { return m_pImpl->setMirrorMode(p_nVal); }
bool ISensorController::setDNMode(int p_nVal) { return m_pImpl->setDNMode(p_nVal); }

// Schemes.
int ISensorController::switch_to(int p_nScheme, bool p_bForce) {
    return m_pImpl->switch_to(p_nScheme, p_bForce);
}
bool ISensorController::setParamScheme(int p_nScheme) { return m_pImpl->setParamScheme(p_nScheme); }
bool ISensorController::getParamScheme(int& p_nScheme) { return m_pImpl->getParamScheme(p_nScheme); }
bool ISensorController::setParamMode(int p_nMode) { return m_pImpl->setParamMode(p_nMode); }
bool ISensorController::getParamMode(int& p_nMode) { return m_pImpl->getParamMode(p_nMode); }
int ISensorController::sensorThread() { return m_pImpl->sensorThread(); }
int ISensorController::judgeCurScheme(int& p_nScheme, int& p_nSchedule) {
    return m_pImpl->selector().judgeCurScheme(p_nScheme, p_nSchedule);
}
int ISensorController::LPR_switch_to(int p_nScheme) { return m_pImpl->LPR_switch_to(p_nScheme); }
bool ISensorController::getDNState(int& p_nState) { return m_pImpl->selector().getDNState(p_nState); }
int ISensorController::restore(int p_nKey) { return m_pImpl->restore(p_nKey); }
bool ISensorController::restoreAeMode() { return m_pImpl->restoreAeMode(); }
bool ISensorController::resetToLastParameters() { return m_pImpl->resetToLastParameters(); }
bool ISensorController::resetParameters() { return m_pImpl->resetParameters(); }

// Command bridge and special handlers (KeyCmdHandler signature).
int ISensorController::doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->bridge().doIaCmd(p_nKey, p_nDir, p_pVal);
}
int ISensorController::doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->bridge().doIaCmd_User(p_nKey, p_nDir, p_pVal);
}
int ISensorController::notifyToVideo(int p_nKey, int p_nVal) {
    return m_pImpl->bridge().notifyToVideo(p_nKey, p_nVal);
}
int ISensorController::doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->engine().runHandler(sensorctl::HandlerId::doHwdr, p_nKey, p_nDir, p_pVal);
}
int ISensorController::doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->engine().runHandler(sensorctl::HandlerId::doImageAdjust, p_nKey, p_nDir, p_pVal);
}
int ISensorController::doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->engine().runHandler(sensorctl::HandlerId::doDIS, p_nKey, p_nDir, p_pVal);
}
int ISensorController::doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->engine().runHandler(sensorctl::HandlerId::doIaCmd_PanoTuning, p_nKey, p_nDir, p_pVal);
}
int ISensorController::doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->engine().runHandler(sensorctl::HandlerId::doDNThr, p_nKey, p_nDir, p_pVal);
}
int ISensorController::doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->engine().runHandler(sensorctl::HandlerId::doDNTime, p_nKey, p_nDir, p_pVal);
}
int ISensorController::doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->engine().runHandler(sensorctl::HandlerId::doMirror, p_nKey, p_nDir, p_pVal);
}
int ISensorController::doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    return m_pImpl->engine().runHandler(sensorctl::HandlerId::doBeaway, p_nKey, p_nDir, p_pVal);
}
void ISensorController::setShowWDRFalg(bool p_bShow) { m_pImpl->handlers().setShowWDRFalg(p_bShow); }
bool ISensorController::getShowWDRFalg(bool& p_bShow) { return m_pImpl->handlers().getShowWDRFalg(p_bShow); }
void ISensorController::setShowBeawayFalg(bool p_bShow) { m_pImpl->handlers().setShowBeawayFalg(p_bShow); }
bool ISensorController::getShowBeawayFalg(bool& p_bShow) {
    return m_pImpl->handlers().getShowBeawayFalg(p_bShow);
}

// Lens and exposure controls.
bool ISensorController::focusFar() { return m_pImpl->lens().focusFar(); }
bool ISensorController::focusNear() { return m_pImpl->lens().focusNear(); }
bool ISensorController::zoomIn() { return m_pImpl->lens().zoomIn(); }
bool ISensorController::zoomOut() { return m_pImpl->lens().zoomOut(); }
bool ISensorController::setZoomValue(int p_nValue) { return m_pImpl->lens().setZoomValue(p_nValue); }
bool ISensorController::getZoomValue(int& p_nPosition, int& p_nRatio) {
    return m_pImpl->lens().getZoomValue(p_nPosition, p_nRatio);
}
bool ISensorController::setPTZRunState(int p_nValue) { return m_pImpl->lens().setPTZRunState(p_nValue); }
bool ISensorController::setFocusValue(int p_nValue) { return m_pImpl->lens().setFocusValue(p_nValue); }
bool ISensorController::getFocusValue(int& p_nValue) { return m_pImpl->lens().getFocusValue(p_nValue); }
bool ISensorController::setFocusMode(int p_nValue) { return m_pImpl->lens().setFocusMode(p_nValue); }
bool ISensorController::getFocusMode(int& p_nValue) { return m_pImpl->lens().getFocusMode(p_nValue); }
bool ISensorController::getAFStatistic(unsigned& p_nValue) {
    return m_pImpl->lens().getAFStatistic(p_nValue);
}
bool ISensorController::irisUp() { return m_pImpl->lens().irisUp(); }
bool ISensorController::irisDown() { return m_pImpl->lens().irisDown(); }
bool ISensorController::setIrisValue(int p_nValue) { return m_pImpl->lens().setIrisValue(p_nValue); }
bool ISensorController::getIrisValue(int& p_nValue) { return m_pImpl->lens().getIrisValue(p_nValue); }
// This asks the lens object and does not look at the show flag that doHwdr tests.
bool ISensorController::getWDR(int& p_nValue) { return m_pImpl->lens().getWDR(p_nValue); }
bool ISensorController::setIRSwitch(int p_nValue) { return m_pImpl->lens().setIRSwitch(p_nValue); }
bool ISensorController::getIRSwitch(int& p_nValue) { return m_pImpl->lens().getIRSwitch(p_nValue); }
bool ISensorController::setWhiteSwitch(int p_nValue) { return m_pImpl->lens().setWhiteSwitch(p_nValue); }
bool ISensorController::getWhiteSwitch(int& p_nValue) { return m_pImpl->lens().getWhiteSwitch(p_nValue); }
bool ISensorController::setWhiteMode(int p_nValue) { return m_pImpl->lens().setWhiteMode(p_nValue); }
bool ISensorController::getWhiteMode(int& p_nValue) { return m_pImpl->lens().getWhiteMode(p_nValue); }
bool ISensorController::setShutterValue(int p_nIndex) { return m_pImpl->lens().setShutterValue(p_nIndex); }
bool ISensorController::getShutterValue(int& p_nIndex) { return m_pImpl->lens().getShutterValue(p_nIndex); }
bool ISensorController::shutterUp() { return m_pImpl->lens().shutterUp(); }
bool ISensorController::shutterDown() { return m_pImpl->lens().shutterDown(); }
bool ISensorController::getCameraVerInf(std::string& p_strText) {
    return m_pImpl->lens().getCameraVerInf(p_strText);
}
int ISensorController::getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) {
    return m_pImpl->lens().getSensorZoomFocusParam(p_objParam);
}
// The parameter is a non-const reference, so the callee is free to write to it; do not count on
// the structure being unchanged afterwards.
int ISensorController::setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) {
    return m_pImpl->lens().setSensorZoomFocusParam(p_objParam);
}

// Ranges and UI files.
bool ISensorController::getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange) {
    return m_pImpl->style().getSensorParamRange(p_nCmd, p_nDefault, p_strRange);
}
std::string ISensorController::getUIStyleFile() { return m_pImpl->getUIStyleFile(); }
std::string ISensorController::getUILanguageFile(int p_nLanguageId) {
    return m_pImpl->getUILanguageFile(p_nLanguageId);
}
std::string ISensorController::getUICommonFile(int p_nLanguageId) {
    return m_pImpl->getUICommonFile(p_nLanguageId);
}
bool ISensorController::validateParameters(const std::string& p_strParameters, std::string& p_strReport) {
    return m_pImpl->validateParameters(p_strParameters, p_strReport);
}
bool ISensorController::validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum,
                                           std::string& p_strReport) {
    return m_pImpl->validateParameters(p_pKeyval, p_nKeyValNum, p_strReport);
}
bool ISensorController::validateParameters(const std::string& p_strParameters,
                                           std::vector<PairVerdict>& p_vecVerdicts) {
    return m_pImpl->validateParameters(p_strParameters, p_vecVerdicts);
}
bool ISensorController::validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum,
                                           std::vector<PairVerdict>& p_vecVerdicts) {
    return m_pImpl->validateParameters(p_pKeyval, p_nKeyValNum, p_vecVerdicts);
}
int ISensorController::checkAndSetParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum,
                                             std::vector<PairVerdict>& p_vecVerdicts) {
    return m_pImpl->checkAndSetParameters(p_pKeyval, p_nKeyValNum, p_vecVerdicts);
}
bool ISensorController::getSettingLimits(int p_nKey, SettingLimits& p_stLimits) {
    return m_pImpl->getSettingLimits(p_nKey, p_stLimits);
}
bool ISensorController::exportScheme(int p_nScheme, std::string& p_strText) {
    return m_pImpl->exportScheme(p_nScheme, p_strText);
}
bool ISensorController::importScheme(int p_nScheme, const std::string& p_strText, std::string& p_strReport) {
    return m_pImpl->importScheme(p_nScheme, p_strText, p_strReport);
}
bool ISensorController::setEventSink(const SensorEventSink& p_fnSink, u32 p_nQueueSize) {
    return m_pImpl->setEventSink(p_fnSink, p_nQueueSize);
}
void ISensorController::clearEventSink() { m_pImpl->clearEventSink(); }
u32 ISensorController::getDroppedEvents() { return m_pImpl->getDroppedEvents(); }
u32 ISensorController::getMergedEvents() { return m_pImpl->getMergedEvents(); }
void ISensorController::drainEvents() { m_pImpl->drainEvents(); }
bool ISensorController::getSwitchHistory(std::vector<SchemeSwitchRecord>& p_vecOut) {
    return m_pImpl->getSwitchHistory(p_vecOut);
}
u32 ISensorController::getSwitchesPerHour() { return m_pImpl->getSwitchesPerHour(); }
bool ISensorController::setDayNightCalm(u32 p_nDwell, u32 p_nHold) {
    return m_pImpl->selector().setDayNightCalm(p_nDwell, p_nHold);
}
bool ISensorController::getDayNightCalm(u32& p_nDwell, u32& p_nHold) {
    return m_pImpl->selector().getDayNightCalm(p_nDwell, p_nHold);
}
