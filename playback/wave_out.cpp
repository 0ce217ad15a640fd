#include "playback/wave_out.h"

#include "platform/audio/wave_device.h"
#include "platform/error.h"

#include <string>

CWaveOut::~CWaveOut() { Close(); }

void CWaveOut::Open(WAVEFORMATEX format, CWaveListener* notify, bool passNotices) {
  format = Scaled(format);
  if (IsOpenAt(format)) {
    UnprepareAll();
    m_hWaveOut->SetPassNotices(passNotices);
    return;
  }
  Close();
  std::string output;
  if (CWaveDevice::Open(&m_hWaveOut, format, notify, &output) != WaveResult::Ok) {
    m_hWaveOut = nullptr;
    throw CError(Failure{FailureKind::OpenDevice, {}, output});
  }
  m_hWaveOut->SetPassNotices(passNotices);
}

bool CWaveOut::IsOpenFor(const WAVEFORMATEX& format) const { return IsOpenAt(Scaled(format)); }

bool CWaveOut::IsOpenAt(const WAVEFORMATEX& scaled) const {
  return m_hWaveOut && m_hWaveOut->Format() == scaled && !m_hWaveOut->Failed();
}

WAVEFORMATEX CWaveOut::Scaled(WAVEFORMATEX format) const {
  // The product is taken modulo 2^32 before the division, the remainder
  // dropped; an absurd speed that scales to 0 Hz fails the open.
  const auto product = static_cast<std::uint32_t>(std::uint64_t{format.nSamplesPerSec} *
                                                  static_cast<std::uint32_t>(m_speed));
  format.nSamplesPerSec = product / 100;
  return format;
}

void CWaveOut::Prepare(char* data, std::uint32_t length, const std::atomic<std::uint64_t>* ready) {
  if (!m_hWaveOut)
    return;
  if (!data && length != 0)
    throw CError(FailureKind::PrepareBuffer);
  m_buffers.push_back({data, length, ready});
}

void CWaveOut::Play(std::uint32_t index, std::uint32_t loops) {
  if (index >= m_buffers.size())
    throw CError(FailureKind::NoBuffer, std::to_string(index));
  const Buffer& buffer = m_buffers[index];
  // A buffer that is still queued is refused, so the device keeps playing
  // it as it was written.
  if (m_hWaveOut->Write(index, buffer.data, buffer.length, loops != 0, loops, buffer.ready) != WaveResult::Ok)
    throw CError(FailureKind::PlayBuffer, std::to_string(index));
}

void CWaveOut::PlayPart(std::uint32_t index, std::uint32_t length) {
  if (index >= m_buffers.size() || length > m_buffers[index].length)
    throw CError(FailureKind::NoBuffer, std::to_string(index));
  const Buffer& buffer = m_buffers[index];
  if (m_hWaveOut->Write(index, buffer.data, length, false, 0, buffer.ready) != WaveResult::Ok)
    throw CError(FailureKind::PlayBuffer, std::to_string(index));
}

void CWaveOut::Pause(bool pause) {
  if (!m_hWaveOut)
    return;
  if (pause)
    m_hWaveOut->Pause();
  else
    m_hWaveOut->Restart();
}

void CWaveOut::Reset() {
  if (m_hWaveOut)
    m_hWaveOut->Reset();
}

// On a closed device there is no loop to break.
void CWaveOut::BreakLoop() {
  if (m_hWaveOut)
    m_hWaveOut->BreakLoop();
}

bool CWaveOut::KeepLoop() { return m_hWaveOut && m_hWaveOut->KeepLoop() == WaveResult::Ok; }

std::uint64_t CWaveOut::HeardFrames() const { return m_hWaveOut ? m_hWaveOut->LastHeardFrames() : 0; }

std::string CWaveOut::OutputName() const { return m_hWaveOut ? m_hWaveOut->OutputName() : std::string(); }

bool CWaveOut::IsWaiting() const { return m_hWaveOut && m_hWaveOut->IsWaiting(); }

void CWaveOut::SetMediaName(const std::string& name) {
  if (m_hWaveOut)
    m_hWaveOut->SetMediaName(name);
}

std::uint32_t CWaveOut::GetBufferCount() const { return static_cast<std::uint32_t>(m_buffers.size()); }

void CWaveOut::UnprepareAll() {
  if (!m_hWaveOut)
    return;
  m_hWaveOut->Reset();
  m_buffers.clear();
}

void CWaveOut::Close() {
  if (!m_hWaveOut)
    return;
  UnprepareAll();
  CWaveDevice::Close(m_hWaveOut);
  m_hWaveOut = nullptr;
}

std::uint64_t CWaveOut::Generation() const { return m_hWaveOut ? m_hWaveOut->Generation() : 0; }
