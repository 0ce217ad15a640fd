/*
 * Says in words why a format cannot be played, or gives an empty string when no objection is
 * found. The fixed limits are checked first, so the sound device is opened only for a format that
 * passes them. The device is then asked by narrowing a set of hardware parameters step by step;
 * they are never applied and no frame is written. An empty result also covers a device that could
 * not be asked, so opening it later can still fail.
 */
#include "platform/audio/playback_limits.h"

#include "platform/audio/wave_device.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_plugin.h>

#include <cstdint>
#include <memory>

namespace {

constexpr std::uint32_t kMaxChannels = 32;
constexpr std::uint32_t kMinRate = SND_PCM_PLUGIN_RATE_MIN;
constexpr std::uint32_t kMaxRate = SND_PCM_PLUGIN_RATE_MAX;

// 24-bit samples are three packed bytes, not four with padding. Any width not listed becomes 32
// bits, so the width has to be checked before this is called.
snd_pcm_format_t SampleFormat(std::uint16_t bitsPerSample) {
  switch (bitsPerSample) {
  case 8: return SND_PCM_FORMAT_U8;
  case 16: return SND_PCM_FORMAT_S16_LE;
  case 24: return SND_PCM_FORMAT_S24_3LE;
  default: return SND_PCM_FORMAT_S32_LE;
  }
}

// ALSA prints a missing card to stderr; a report has its own words for it.
void Silent(const char*, int, const char*, int, const char*, ...) {}

struct PcmClose {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};

// The default PCM's refusal, as the player's own calls would meet it;
// empty when it takes the format or there is no device to ask.
std::string DeviceRefusal(const PcmFormat& format) {
  // The handler is global to ALSA in this process, so it is replaced only around the open; the
  // null below brings back ALSA's default one.
  snd_lib_error_set_handler(Silent);
  snd_pcm_t* opened = nullptr;
  // Without blocking, a device in use gives an error at once instead of holding up the caller, and
  // that counts as no device to ask.
  const int status = snd_pcm_open(&opened, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  snd_lib_error_set_handler(nullptr);
  if (status < 0)
    return {};
  // Declared before the parameters, so it is destroyed after them.
  const std::unique_ptr<snd_pcm_t, PcmClose> pcm(opened);
  snd_pcm_hw_params_t* raw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0)
    return {};
  const std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(raw);
  // Starts from everything the PCM can do; each call below narrows that, and the first to fail
  // names the reason. Resampling is allowed, so a rate the hardware lacks may still pass by
  // conversion.
  if (snd_pcm_hw_params_any(pcm.get(), hw.get()) < 0 || snd_pcm_hw_params_set_rate_resample(pcm.get(), hw.get(), 1) < 0)
    return {};
  if (snd_pcm_hw_params_set_access(pcm.get(), hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
    return "the sound device takes no interleaved frames";
  if (snd_pcm_hw_params_set_format(pcm.get(), hw.get(), SampleFormat(format.wBitsPerSample)) < 0)
    return "the sound device refuses " + std::to_string(format.wBitsPerSample) + "-bit samples";
  if (snd_pcm_hw_params_set_channels(pcm.get(), hw.get(), format.nChannels) < 0)
    return "the sound device refuses " + std::to_string(format.nChannels) + " channels";
  // The final 0 asks for exactly this rate: 44100 is not met by a nearby one.
  if (snd_pcm_hw_params_set_rate(pcm.get(), hw.get(), format.nSamplesPerSec, 0) < 0)
    return "the sound device refuses " + std::to_string(format.nSamplesPerSec) + " Hz";
  return {};
}

} // namespace

std::string PlaybackRefusal(const PcmFormat& format) {
  if (!CWaveDevice::IsPlayable(format))
    return "8, 16, 24 or 32 bits, at least one channel and a rate are needed";
  if (format.nChannels > kMaxChannels)
    return "at most " + std::to_string(kMaxChannels) + " channels are played";
  if (format.nSamplesPerSec < kMinRate || format.nSamplesPerSec > kMaxRate)
    return "rates from " + std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz are played";
  return DeviceRefusal(format);
}
