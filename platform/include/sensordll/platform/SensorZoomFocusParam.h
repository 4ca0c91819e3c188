/**
 * @file
 * @brief Zoom and focus lock settings that the host hands to the sensor library.
 */
#ifndef PLATFORM_SENSOR_ZOOM_FOCUS_PARAM_H
#define PLATFORM_SENSOR_ZOOM_FOCUS_PARAM_H

/// Zoom and focus lock settings that the host hands to the sensor library.
class SensorZoomFocusParam {
public:
    /// @return true while zoom and focus are locked.
    bool getLockZoomFocusEnable() const { return m_bLockZoomFocus; }
    /// Locks or unlocks zoom and focus.
    void setLockZoomFocusEnable(bool enable) { m_bLockZoomFocus = enable; }
    /// @return The zoom speed.
    int getZoomSpeed() const { return m_nZoomSpeed; }
    /// Sets the zoom speed.
    void setZoomSpeed(int v) { m_nZoomSpeed = v; }
    /// @return The focus speed.
    int getFocusSpeed() const { return m_nFocusSpeed; }
    /// Sets the focus speed.
    void setFocusSpeed(int v) { m_nFocusSpeed = v; }

private:
    bool m_bLockZoomFocus = false;
    int m_nZoomSpeed = 0;
    int m_nFocusSpeed = 0;
};
#endif
