// A video-stream module that records every notification and can fail chosen keys.
#ifndef SIM_HOST_RECORDING_VIDEO_MODULE_H
#define SIM_HOST_RECORDING_VIDEO_MODULE_H

#include <mutex>
#include <utility>
#include <vector>

#include <sensordll/platform/VideoStream.h>

namespace simhost {

class RecordingVideoModule : public VideoStreamModule {
public:
    struct Note {
        int channel;
        int key;
        int value;
    };
    void getStreamParams(std::vector<AVStreamParam>& streams) const override;
    int notifySensorParam(int channel, int key, int value) const override;

    void addStream(const AVStreamParam& stream);
    void addStream(int frameRate, int encoderType, int height);
    void failKey(int key, int result);
    std::vector<Note> notes() const;
    void clearNotes();
    // The notes since the last take.
    std::vector<Note> takeNotes();

private:
    mutable std::mutex m_mutex;
    std::vector<AVStreamParam> m_streams;
    mutable std::vector<Note> m_notes;
    std::vector<std::pair<int, int>> m_failures;
};

}  // namespace simhost

#endif
