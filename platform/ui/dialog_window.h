#pragma once

// Inside the layer: the Qt window of a running dialog, built from its
// template.

#include "platform/ui/dialog_template.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class CDialog;
class QWidget;

class CDialogWindow final : public QDialog {
public:
  CDialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate, QWidget* owner);
  CDialogWindow(const CDialogWindow&) = delete;
  CDialogWindow& operator=(const CDialogWindow&) = delete;

  [[nodiscard]] CDialog& Dialog() const { return m_dialog; }
  [[nodiscard]] const DialogTemplate& Template() const { return m_template; }
  // The control with this identifier (the buddy edit and its up-down share
  // one spin box), or null.
  [[nodiscard]] QWidget* Control(int id) const;
  [[nodiscard]] bool IsEditControl(QWidget* widget) const;
  // The first control in Tab order that takes the focus, or null.
  [[nodiscard]] QWidget* FirstTabStop() const;
  // An automatic radio button was chosen: clear the others of its group.
  void CheckInGroup(int id);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  struct Item {
    int id;
    ControlKind kind;
    QWidget* widget;
    int group;
    std::uint32_t style;
  };

  void Build();
  QWidget* CreateControl(const DialogItem& item, const DialogItem* next);
  void SendCommand(int id, UINT code);

  CDialog& m_dialog;
  const DialogTemplate& m_template;
  std::vector<Item> m_controls;
};
