// Linux sound output through ALSA, which also reaches PulseAudio and PipeWire through their
// ALSA plug-ins.
#include <alsa/asoundlib.h>

#include "Sound.h"
#include "Tone.h"

namespace vm430 {

namespace {

constexpr unsigned kSampleRate = 48000;
constexpr unsigned kLatencyUs = 50000;

// A machine without sound is normal for this tool; ALSA must not complain about it on stderr.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* OpenPlayback() {
    static const bool quiet = (snd_lib_error_set_handler(IgnoreAlsaError), true);
    (void)quiet;
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking so that a busy device fails at once instead of stalling the tool.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return nullptr;
    }
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate,
                           1, kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

bool WriteAll(snd_pcm_t* pcm, const std::vector<int16_t>& samples) {
    size_t done = 0;
    while (done < samples.size()) {
        snd_pcm_sframes_t written =
            snd_pcm_writei(pcm, samples.data() + done, samples.size() - done);
        if (written < 0) {
            written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
        }
        if (written < 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool PlayTone(uint32_t hz, uint32_t ms) {
    snd_pcm_t* pcm = OpenPlayback();
    if (pcm == nullptr) {
        return false;
    }
    const bool played = WriteAll(pcm, RenderTone(hz, ms, kSampleRate)) && snd_pcm_drain(pcm) >= 0;
    snd_pcm_close(pcm);
    return played;
}

}  // namespace vm430
