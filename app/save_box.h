#pragma once

#include "platform/ui/template_dialog.h"

#include <cstdint>
#include <string>

class QLineEdit;

// What the export dialog asks for.
struct SaveChoice {
  // Confirmed, the directory ends with '/'.
  std::string dir;
  std::string fileName;
  std::uint32_t loopCount = 1;
  std::uint32_t fadeSeconds = 0;
  // The checked mode button, IDC_SPLIT or IDC_SINGLE; 0 when neither.
  std::int32_t mode = 0;
};

// The export dialog: directory, file name, mode, loop count and fade length.
// It opens showing the choice it is given; OK reads the boxes back in their
// order and stops at the first that is refused, with a box saying why and
// the focus on it (the choice keeps what was read before it).
class CSaveBox final : public CTemplateDialog {
  Q_OBJECT

public:
  explicit CSaveBox(const SaveChoice& proposed, QWidget* parent = nullptr);

  [[nodiscard]] const SaveChoice& Choice() const { return m_choice; }

  void accept() override;

private Q_SLOTS:
  void OnBrowse();

private:
  void Show();
  [[nodiscard]] bool ReadBack();
  // A count of the box, or the box refused (told, focused and selected).
  [[nodiscard]] bool ReadCount(QLineEdit& box, std::uint32_t& count, std::uint32_t low, std::uint32_t high);
  void Refuse(const std::string& text, QLineEdit* box);

  SaveChoice m_choice;
};
