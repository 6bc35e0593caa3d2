// The ALSA PCM behind the sound output.
#include "video/SoundOutput.h"

#include "platform/Trace.h"
#include "ui/AlsaErrors.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

// Deleter for the handle below: the PCM is closed with snd_pcm_close whenever a PcmHandle is
// reset, replaced or goes out of scope.
struct PcmCloser
{
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// The device buffer: short, so that the ring, not the device, holds the lead.
constexpr unsigned LATENCY_US = 100000;

// One named ALSA playback PCM opened as mono, signed 16-bit little-endian, interleaved, at
// SOUND_RATE. Once Interrupt has run, Open and Recover refuse, so a writer cannot bring the device
// back after it was told to stop.
class CAlsaSoundDevice final : public CSoundDevice
{
public:
    explicit CAlsaSoundDevice(std::string name) : m_strName(std::move(name))
    {
        RouteAlsaErrorsToTrace();
    }

    bool Open() override
    {
        if (m_bInterrupted.load())
            return false;
        // Reopening first drops any earlier handle, so at most one PCM is held.
        Close();
        snd_pcm_t* raw = nullptr;
        int err = snd_pcm_open(&raw, m_strName.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (err < 0) {
            TRACE("snd_pcm_open %s: %s\n", m_strName.c_str(), snd_strerror(err));
            return false;
        }
        // Wrapped at once: each failing step below returns and the PCM is closed with the handle.
        PcmHandle pcm(raw);
        // Resampling is allowed (the 1 after SOUND_RATE) and the requested latency is LATENCY_US,
        // 100 ms.
        err = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                 SOUND_RATE, 1, LATENCY_US);
        if (err < 0) {
            TRACE("snd_pcm_set_params %s: %s\n", m_strName.c_str(), snd_strerror(err));
            return false;
        }
        snd_pcm_uframes_t buffer = 0;
        snd_pcm_uframes_t period = 0;
        // If the period cannot be read or is reported as zero, 256 frames serves as both the start
        // threshold and the write chunk.
        if (snd_pcm_get_params(pcm.get(), &buffer, &period) < 0 || period == 0)
            period = 256;
        // Start as soon as one period is in rather than when the buffer is full.
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        // A failure here is not fatal: the device then starts at its default threshold.
        if (snd_pcm_sw_params_current(pcm.get(), sw) == 0 &&
            snd_pcm_sw_params_set_start_threshold(pcm.get(), sw, period) == 0)
            snd_pcm_sw_params(pcm.get(), sw);
        m_nChunk = period;
        std::lock_guard<std::mutex> lock(m_csHandle);
        // Published under the lock, so Interrupt sees either no handle or a fully set up one.
        m_pPcm = std::move(pcm);
        return true;
    }

    void Close() override
    {
        PcmHandle pcm;
        {
            std::lock_guard<std::mutex> lock(m_csHandle);
            pcm = std::move(m_pPcm);
        }
        // The handle closes here, outside the lock; what the device still held is dropped.
    }

    bool IsOpen() const override
    {
        std::lock_guard<std::mutex> lock(m_csHandle);
        return m_pPcm != nullptr;
    }

    // Returns the frames written or a negative ALSA error; -EBADFD while closed, which Recover
    // then declines.
    long Write(const std::int16_t* pFrames, unsigned long nFrames) override
    {
        if (!m_pPcm)
            return -EBADFD;
        return snd_pcm_writei(m_pPcm.get(), pFrames, nFrames);
    }

    // Silent recovery from an underrun or suspend; true only when snd_pcm_recover succeeds and
    // writing may go on.
    bool Recover(long nError) override
    {
        if (!m_pPcm || m_bInterrupted.load())
            return false;
        return snd_pcm_recover(m_pPcm.get(), static_cast<int>(nError), 1) == 0;
    }

    // Drop discards what the device still holds; prepare leaves it ready for the next Write.
    void Drop() override
    {
        if (!m_pPcm)
            return;
        snd_pcm_drop(m_pPcm.get());
        snd_pcm_prepare(m_pPcm.get());
    }

    unsigned long ChunkFrames() const override { return m_nChunk; }

    // Frames written but not yet heard, from snd_pcm_delay, capped at INT_MAX.
    int QueuedFrames() override
    {
        snd_pcm_sframes_t delay = 0;
        if (!m_pPcm || snd_pcm_delay(m_pPcm.get(), &delay) < 0 || delay <= 0)
            return 0; // not running (or after an underrun): nothing waits to be heard
        return static_cast<int>(std::min<snd_pcm_sframes_t>(delay, std::numeric_limits<int>::max()));
    }

    void Interrupt() override
    {
        // The flag is set before the lock is taken, so an Open that starts afterwards returns
        // early; abort wakes a writer blocked on the handle.
        m_bInterrupted.store(true);
        std::lock_guard<std::mutex> lock(m_csHandle);
        if (m_pPcm)
            snd_pcm_abort(m_pPcm.get());
    }

private:
    const std::string m_strName;
    mutable std::mutex m_csHandle; // the handle against Interrupt from another thread
    PcmHandle m_pPcm;
    unsigned long m_nChunk = 256;
    std::atomic<bool> m_bInterrupted{false};
};

} // namespace

std::unique_ptr<CSoundDevice> CreateAlsaSoundDevice(const std::string& strPcmName)
{
    return std::make_unique<CAlsaSoundDevice>(strPcmName);
}
