#include "playback/wave_out.h"

#include "platform/audio/wave_device.h"
#include "platform/error.h"

#include <string>

CWaveOut::~CWaveOut() { Close(); }

void CWaveOut::Open(PcmFormat format, CWaveListener* notify, bool passNotices) {
  format = Scaled(format);
  if (IsOpenAt(format)) {
    UnprepareAll();
    m_output->SetPassNotices(passNotices);
    return;
  }
  Close();
  std::string output;
  if (CWaveDevice::Open(&m_output, format, notify, &output) != WaveResult::Ok) {
    m_output = nullptr;
    throw CError(Failure{FailureKind::OpenDevice, {}, output});
  }
  m_reset = true;
  m_output->SetPassNotices(passNotices);
}

bool CWaveOut::IsOpenFor(const PcmFormat& format) const { return IsOpenAt(Scaled(format)); }

bool CWaveOut::IsOpenAt(const PcmFormat& scaled) const {
  return m_output && m_output->Format() == scaled && !m_output->Failed();
}

PcmFormat CWaveOut::Scaled(PcmFormat format) const {
  // The product is taken modulo 2^32 before the division, the remainder
  // dropped; an absurd speed that scales to 0 Hz fails the open.
  const auto product = static_cast<std::uint32_t>(std::uint64_t{format.nSamplesPerSec} *
                                                  static_cast<std::uint32_t>(m_speed));
  format.nSamplesPerSec = product / 100;
  return format;
}

void CWaveOut::Prepare(char* data, std::uint32_t length, const std::atomic<std::uint64_t>* ready) {
  if (!m_output)
    return;
  if (!data && length != 0)
    throw CError(FailureKind::PrepareBuffer);
  m_buffers.push_back({data, length, ready});
}

void CWaveOut::Play(std::uint32_t index, std::uint32_t loops) {
  if (index >= m_buffers.size())
    throw CError(FailureKind::NoBuffer, std::to_string(index));
  m_reset = false;
  const Buffer& buffer = m_buffers[index];
  // A buffer that is still queued is refused, so the device keeps playing
  // it as it was written.
  if (m_output->Write(index, buffer.data, buffer.length, loops != 0, loops, buffer.ready) != WaveResult::Ok)
    throw CError(FailureKind::PlayBuffer, std::to_string(index));
}

void CWaveOut::PlayPart(std::uint32_t index, std::uint32_t length) {
  if (index >= m_buffers.size() || length > m_buffers[index].length)
    throw CError(FailureKind::NoBuffer, std::to_string(index));
  m_reset = false;
  const Buffer& buffer = m_buffers[index];
  if (m_output->Write(index, buffer.data, length, false, 0, buffer.ready) != WaveResult::Ok)
    throw CError(FailureKind::PlayBuffer, std::to_string(index));
}

void CWaveOut::Pause(bool pause) {
  if (!m_output)
    return;
  m_reset = false;
  if (pause)
    m_output->Pause();
  else
    m_output->Restart();
}

void CWaveOut::Reset() {
  if (!m_output)
    return;
  m_output->Reset();
  m_reset = true;
}

// On a closed device there is no loop to break.
void CWaveOut::BreakLoop() {
  if (!m_output)
    return;
  m_reset = false;
  m_output->BreakLoop();
}

bool CWaveOut::KeepLoop() {
  m_reset = false;
  return m_output && m_output->KeepLoop() == WaveResult::Ok;
}

std::uint64_t CWaveOut::HeardFrames() const { return m_output ? m_output->LastHeardFrames() : 0; }

std::string CWaveOut::OutputName() const { return m_output ? m_output->OutputName() : std::string(); }

bool CWaveOut::IsWaiting() const { return m_output && m_output->IsWaiting(); }

void CWaveOut::SetMediaName(const std::string& name) {
  if (m_output)
    m_output->SetMediaName(name);
}

std::uint32_t CWaveOut::GetBufferCount() const { return static_cast<std::uint32_t>(m_buffers.size()); }

void CWaveOut::UnprepareAll() {
  if (!m_output)
    return;
  // A load resets the output before it lets the old buffers' bytes go: a
  // second reset would only be another round trip to the device thread.
  if (!m_reset)
    m_output->Reset();
  m_buffers.clear();
  m_reset = true;
}

void CWaveOut::Close() {
  if (!m_output)
    return;
  UnprepareAll();
  CWaveDevice::Close(m_output);
  m_output = nullptr;
  m_reset = false;
}

std::uint64_t CWaveOut::Generation() const { return m_output ? m_output->Generation() : 0; }
