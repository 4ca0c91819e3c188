/*
 * Plays back configured streams and results while logging notifications. One mutex guards the
 * streams, notes and failures, so a test may configure and read them while other threads notify.
 */
#include <sensordll/sim/RecordingVideoModule.h>

namespace simhost {

void RecordingVideoModule::getStreamParams(std::vector<AVStreamParam>& streams) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appends, so entries already in the caller's vector stay.
    streams.insert(streams.end(), m_streams.begin(), m_streams.end());
}

int RecordingVideoModule::notifySensorParam(int channel, int key, int value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back(Note{channel, key, value});
    // The note is stored even when the call fails. The first entry for a key wins, so a second
    // failKey() for it changes nothing.
    for (const auto& f : m_failures)
        if (f.first == key) return f.second;
    return 0;
}

void RecordingVideoModule::addStream(const AVStreamParam& stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.push_back(stream);
}

void RecordingVideoModule::addStream(int frameRate, int encoderType, int height) {
    AVStreamParam p;
    p.setFrameRate(frameRate);
    p.setVideoEncoderType(encoderType);
    p.setVideoHeight(height);
    // Called without the lock: the other overload takes it, and the mutex is not recursive.
    addStream(p);
}

void RecordingVideoModule::failKey(int key, int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.emplace_back(key, result);
}

std::vector<RecordingVideoModule::Note> RecordingVideoModule::notes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notes;
}

void RecordingVideoModule::clearNotes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.clear();
}

std::vector<RecordingVideoModule::Note> RecordingVideoModule::takeNotes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Note> notes;
    // Reading and emptying under one lock loses no note that arrives in between, as notes()
    // followed by clearNotes() could.
    notes.swap(m_notes);
    return notes;
}

}  // namespace simhost
