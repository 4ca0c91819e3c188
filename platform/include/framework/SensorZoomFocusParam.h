// Zoom and focus lock settings that the host hands to the sensor library.
#ifndef PLATFORM_SENSOR_ZOOM_FOCUS_PARAM_H
#define PLATFORM_SENSOR_ZOOM_FOCUS_PARAM_H

class SensorZoomFocusParam {
public:
    bool getLockZoomFocusEnable() const { return m_bLockZoomFocus; }
    void setLockZoomFocusEnable(bool enable) { m_bLockZoomFocus = enable; }
    int getZoomSpeed() const { return m_nZoomSpeed; }
    void setZoomSpeed(int v) { m_nZoomSpeed = v; }
    int getFocusSpeed() const { return m_nFocusSpeed; }
    void setFocusSpeed(int v) { m_nFocusSpeed = v; }

private:
    bool m_bLockZoomFocus = false;
    int m_nZoomSpeed = 0;
    int m_nFocusSpeed = 0;
};
#endif
