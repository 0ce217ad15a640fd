/*
 * Turns short scores into lists of timed notes. Time is counted in eighth notes of a whole number
 * of frames, and the segment length and the note positions both derive from that same number. For
 * each segment an arranger first lays down the accompaniment bar by bar from the chords, then the
 * melody over it, and hands over the collected notes. The pieces themselves are constant tables
 * built on first use.
 */
#include "tools/demo_score.h"

#include <array>
#include <cmath>

namespace {

// Semitones of the seven scale degrees above the tonic.
constexpr std::array<int, 7> kMajor{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMinor{0, 2, 3, 5, 7, 8, 10};

// Equal temperament around note 69 at 440 Hz; twelve notes down halve it, so 57 gives 220 Hz.
double Frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// MIDI note of a scale degree (any non-negative degree, octaves upward).
int Degree(const PieceScore& piece, int degree) {
  // With root 60 in major, degree 9 is 60 + 12 + 4 = 76. A negative degree would index before the
  // table.
  const auto& scale = piece.minor ? kMinor : kMajor;
  return piece.root + 12 * (degree / 7) + scale[static_cast<std::size_t>(degree % 7)];
}

// Collects the notes of one segment. It keeps a reference to the piece, which must outlive it.
class Arranger final {
public:
  // An eighth note lasts 30 / bpm seconds: 48000 Hz at 128 bpm gives 11250 frames. The division
  // truncates, and SegmentFrames must round the same way or the notes drift against the segment's
  // end.
  Arranger(const PieceScore& piece, int rate)
      : m_piece(piece), m_eighth(static_cast<std::int64_t>(rate) * 30 / piece.bpm) {}

  void Add(std::int64_t start, std::int64_t length, int midi, Voice voice, double gain, double pan) {
    m_notes.push_back({start, length, Frequency(midi), voice, gain, pan});
  }

  // Length and pitch are placeholders: the synthesizer takes a drum's duration and sound from its
  // voice alone.
  void Drum(std::int64_t start, Voice voice, double gain, double pan = 0) { Add(start, 1, 60, voice, gain, pan); }

  // A character's index is its time in eighths, so rests and holds take up room without making
  // notes. In "e...d.b." the e starts at 0 and spans four eighths, and the d starts at the fourth.
  // A line needs eight characters per chord to fill its segment.
  void Melody(const std::string& line, Voice voice, double gain) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c < 'a' || c > 'o') {
        continue;
      }
      std::size_t end = i + 1;
      while (end < line.size() && line[end] == '.') {
        ++end;
      }
      const std::int64_t start = static_cast<std::int64_t>(i) * m_eighth;
      // Sounds for nine tenths of the written time, which leaves a gap before the next note: four
      // eighths of 4725 frames become 17010.
      const std::int64_t length = static_cast<std::int64_t>(end - i) * m_eighth * 9 / 10;
      Add(start, length, Degree(m_piece, c - 'a') + 12, voice, gain, 0.15);
    }
  }

  // Lays one bar of accompaniment. The triad stacks every other scale degree: chord 4 in major on
  // root 60 gives 67, 71 and 74, with the bass at 55.
  void Bar(std::size_t bar, int chord, bool drums) {
    const std::int64_t start = static_cast<std::int64_t>(bar) * 8 * m_eighth;
    const std::int64_t e = m_eighth;
    const int bass = Degree(m_piece, chord) - 12;
    const std::array<int, 3> triad{Degree(m_piece, chord), Degree(m_piece, chord + 2), Degree(m_piece, chord + 4)};
    switch (m_piece.style) {
    case Style::Retro:
      for (int step = 0; step < 16; ++step) { // arpeggio in sixteenths
        // Multiplying before halving keeps sixteenths from drifting when an eighth is odd: with
        // 4725 frames, step 1 starts at 2362 and step 2 at 4725 again.
        Add(start + step * e / 2, e / 2 - e / 8, triad[static_cast<std::size_t>(step % 3)] + 12, Voice::Square, 0.22,
            -0.2);
      }
      for (int step = 0; step < 8; ++step) {
        Add(start + step * e, e * 3 / 4, bass + (step % 2) * 12, Voice::Square, 0.35, 0);
      }
      if (drums) {
        for (int step = 0; step < 8; ++step) {
          Drum(start + step * e, Voice::Hat, step % 2 ? 0.5 : 0.8);
        }
        Drum(start, Voice::Kick, 0.7);
        Drum(start + 4 * e, Voice::Snare, 0.5);
      }
      break;
    case Style::Studio:
      for (int note : triad) {
        // The parity of the note number picks the side, which spreads many chords across the
        // stereo field. The pad lets go half an eighth early and its release fills the gap.
        Add(start, 8 * e - e / 2, note, Voice::Pad, 0.5, note % 2 ? -0.5 : 0.5);
      }
      Add(start, 2 * e, bass, Voice::Bass, 0.8, 0);
      Add(start + 3 * e, e, bass, Voice::Bass, 0.6, 0);
      Add(start + 4 * e, 2 * e, bass + 7, Voice::Bass, 0.7, 0);
      Add(start + 6 * e, 2 * e, bass + 12, Voice::Bass, 0.5, 0);
      if (drums) {
        Drum(start, Voice::Kick, 0.9);
        Drum(start + 3 * e, Voice::Kick, 0.5);
        Drum(start + 4 * e, Voice::Kick, 0.9);
        Drum(start + 2 * e, Voice::Snare, 0.7, 0.1);
        Drum(start + 6 * e, Voice::Snare, 0.7, 0.1);
        for (int step = 0; step < 8; ++step) {
          Drum(start + step * e, Voice::Hat, step % 2 ? 0.4 : 0.7, 0.4);
        }
      }
      break;
    case Style::Night:
      for (int note : triad) {
        Add(start, 8 * e - e / 4, note - 12, Voice::Pad, 0.45, note % 2 ? -0.7 : 0.7);
      }
      for (int step = 0; step < 8; ++step) {
        Add(start + step * e, e * 2 / 3, bass, Voice::Bass, step % 2 ? 0.45 : 0.65, 0);
      }
      if (drums) {
        for (int beat = 0; beat < 4; ++beat) {
          Drum(start + 2 * beat * e, Voice::Kick, 0.85);
          Drum(start + (2 * beat + 1) * e, Voice::Hat, 0.7, -0.3);
        }
        Drum(start + 2 * e, Voice::Snare, 0.55, 0.2);
        Drum(start + 6 * e, Voice::Snare, 0.55, 0.2);
      }
      break;
    }
  }

  // Moves the notes out, so call it last.
  std::vector<Note> Take() { return std::move(m_notes); }

private:
  const PieceScore& m_piece;
  std::int64_t m_eighth;
  std::vector<Note> m_notes;
};

} // namespace

// Rounds the eighth first and multiplies afterwards, as the arranger does. Four bars at 22050 Hz
// and 140 bpm make 4 * 8 * 4725 = 151200 frames.
std::int64_t SegmentFrames(const PieceScore& piece, bool loop, int rate) {
  const auto bars = static_cast<std::int64_t>(loop ? piece.loopChords.size() : piece.introChords.size());
  return bars * 8 * (static_cast<std::int64_t>(rate) * 30 / piece.bpm);
}

std::vector<Note> ScoreNotes(const PieceScore& piece, bool loop, int rate) {
  Arranger arranger(piece, rate);
  const auto& chords = loop ? piece.loopChords : piece.introChords;
  for (std::size_t bar = 0; bar < chords.size(); ++bar) {
    // The intro gathers itself before the drums come in with the loop.
    arranger.Bar(bar, chords[bar], loop);
  }
  const Voice lead = piece.style == Style::Retro ? Voice::Square : Voice::Lead;
  arranger.Melody(loop ? piece.loopMelody : piece.introMelody, lead, piece.style == Style::Retro ? 0.45 : 0.5);
  return arranger.Take();
}

const std::vector<PieceScore>& RetroPieces() {
  static const std::vector<PieceScore> pieces{
      {"晨光小镇", Style::Retro, 140, 60, false, {4}, {0, 5, 3, 4}, "e...d.b.", "c.e.h.e.f.e.c...d.f.h.f.g.f.e.b."},
      {"Cave Echo", Style::Retro, 126, 57, true, {0}, {0, 5, 2, 6}, "a-c-e-h.", "e..ce.d.c...a.c.e.g.h.g.f.e.d.b."},
  };
  return pieces;
}

const std::vector<PieceScore>& StudioPieces() {
  static const std::vector<PieceScore> pieces{
      {"Sunrise Theme",
       Style::Studio,
       120,
       55,
       false,
       {3},
       {0, 4, 5, 3},
       "--e.f.g.",
       "h...g.e.f.g.i.g.f...e.c.d.e.f.g."},
      {"城市漫步", Style::Studio, 105, 53, false, {4}, {0, 5, 1, 4}, "e.d.c.b.", "c.e.h.e.f...e.c.d.c.b.d.c...b.g."},
  };
  return pieces;
}

// The four rests that open the intro melody bring the lead in on the third beat.
const std::vector<PieceScore>& NightPieces() {
  static const std::vector<PieceScore> pieces{
      {"Neon Lights", Style::Night, 128, 50, true, {5}, {0, 5, 2, 6}, "----e.d.", "e...f.e.d.c...a.c.d.e.g.f.e.d.b."},
  };
  return pieces;
}
