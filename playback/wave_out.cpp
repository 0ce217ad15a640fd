#include "playback/wave_out.h"

#include "platform/audio/wave_device.h"
#include "platform/error.h"

#include <string>

CWaveOut::~CWaveOut() { Close(); }

void CWaveOut::Open(WAVEFORMATEX format, CMessageTarget* notify, bool passNotices) {
  // The product is taken modulo 2^32 before the division, the remainder
  // dropped; an absurd speed that scales to 0 Hz fails the open.
  const auto product = static_cast<std::uint32_t>(std::uint64_t{format.nSamplesPerSec} *
                                                  static_cast<std::uint32_t>(m_speed));
  format.nSamplesPerSec = product / 100;
  if (CWaveDevice::Open(&m_hWaveOut, format, notify) != WaveResult::Ok) {
    m_hWaveOut = nullptr;
    throw CError("打开设备失败");
  }
  m_hWaveOut->SetPassNotices(passNotices);
}

void CWaveOut::Prepare(char* data, std::uint32_t length) {
  if (!m_hWaveOut)
    return;
  WAVEHDR& header = m_headers.emplace_back();
  header.lpData = data;
  header.dwBufferLength = length;
  if (m_hWaveOut->PrepareHeader(&header) != WaveResult::Ok) {
    m_headers.pop_back();
    throw CError("准备音频数据失败");
  }
}

void CWaveOut::Play(std::uint32_t index, std::uint32_t loops) {
  if (index >= m_headers.size())
    throw CError("没有准备编号[" + std::to_string(index) + "]的音频数据");
  WAVEHDR& header = m_headers[index];
  const std::string failed = "播放[" + std::to_string(index) + "]号音频失败";
  // A header that is still queued is refused before its loop bits change,
  // so the device keeps playing it as it was written.
  if (m_hWaveOut->IsQueued(&header))
    throw CError(failed);
  if (loops != 0)
    header.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
  else
    header.dwFlags &= ~(WHDR_BEGINLOOP | WHDR_ENDLOOP);
  header.dwLoops = loops;
  if (m_hWaveOut->Write(&header) != WaveResult::Ok)
    throw CError(failed);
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

std::uint64_t CWaveOut::HeardFrames() const { return m_hWaveOut ? m_hWaveOut->HeardFrames() : 0; }

std::uint32_t CWaveOut::GetBufferCount() const { return static_cast<std::uint32_t>(m_headers.size()); }

void CWaveOut::UnprepareAll() {
  if (!m_hWaveOut)
    return;
  m_hWaveOut->Reset();
  while (!m_headers.empty()) {
    m_hWaveOut->UnprepareHeader(&m_headers.back());
    m_headers.pop_back();
  }
}

void CWaveOut::Close() {
  if (!m_hWaveOut)
    return;
  UnprepareAll();
  CWaveDevice::Close(m_hWaveOut);
  m_hWaveOut = nullptr;
}

const WAVEHDR* CWaveOut::GetHeader(std::uint32_t index) const {
  return index < m_headers.size() ? &m_headers[index] : nullptr;
}
