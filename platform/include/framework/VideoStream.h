// The host's video-stream module, as the sensor library sees it.
#ifndef PLATFORM_VIDEO_STREAM_H
#define PLATFORM_VIDEO_STREAM_H
#include <vector>

class AVStreamParam {
public:
    int getFrameRate() const { return m_nFrameRate; }
    int getVideoEncoderType() const { return m_nEncoderType; }
    int getVideoHeight() const { return m_nHeight; }
    void setFrameRate(int v) { m_nFrameRate = v; }
    void setVideoEncoderType(int v) { m_nEncoderType = v; }
    void setVideoHeight(int v) { m_nHeight = v; }

private:
    int m_nFrameRate = 25;
    int m_nEncoderType = 0;
    int m_nHeight = 1080;
};

// Implemented by the host (and by tests and the simulator).
class VideoStreamModule {
public:
    virtual ~VideoStreamModule() = default;
    // Appends one record per configured stream.
    virtual void getStreamParams(std::vector<AVStreamParam>& streams) const = 0;
    // A setting the module reacts to itself; 0 on success.
    virtual int notifySensorParam(int channel, int key, int value) const = 0;
};
#endif
