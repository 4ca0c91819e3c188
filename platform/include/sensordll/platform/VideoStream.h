/**
 * @file
 * @brief The host's video-stream module, as the sensor library sees it.
 */
#ifndef PLATFORM_VIDEO_STREAM_H
#define PLATFORM_VIDEO_STREAM_H
#include <vector>

/// One configured video stream.
class AVStreamParam {
public:
    /// @return Frames per second.
    int getFrameRate() const { return m_nFrameRate; }
    /// @return The encoder type.
    int getVideoEncoderType() const { return m_nEncoderType; }
    /// @return The picture height in lines.
    int getVideoHeight() const { return m_nHeight; }
    /// Sets the frames per second.
    void setFrameRate(int v) { m_nFrameRate = v; }
    /// Sets the encoder type.
    void setVideoEncoderType(int v) { m_nEncoderType = v; }
    /// Sets the picture height.
    void setVideoHeight(int v) { m_nHeight = v; }

private:
    int m_nFrameRate = 25;
    int m_nEncoderType = 0;
    int m_nHeight = 1080;
};

/// The host's video-stream module, implemented by the host (and by tests and the simulator).
class VideoStreamModule {
public:
    /// Destroys the module.
    virtual ~VideoStreamModule() = default;
    /// Appends one record per configured stream.
    virtual void getStreamParams(std::vector<AVStreamParam>& streams) const = 0;
    /// A setting the module reacts to itself. @return 0 on success.
    virtual int notifySensorParam(int channel, int key, int value) const = 0;
};
#endif
