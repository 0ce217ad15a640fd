#pragma once

// A dialog built from a template of the program's resources: every control
// placed and sized in dialog units of the template's font, captions in the
// user's language, Tab order as in the template. Subclasses take their
// controls typed with control<T>(id) and wire them with connect.

#include "platform/ui/dialog_template.h"

#include <QDialog>

#include <vector>

class QButtonGroup;

class CTemplateDialog : public QDialog {
  Q_OBJECT

public:
  // Without a parent the dialog is a window of its own, centred on the
  // screen when shown; with one, it is owned by it and shown over it.
  explicit CTemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);

  [[nodiscard]] const DialogTemplate& Template() const { return m_template; }

  // The control with this identifier as T (the buddy edit and its up-down
  // share one spin box), or null.
  template <class T = QWidget>
  [[nodiscard]] T* control(int id) const {
    return qobject_cast<T*>(Control(id));
  }

protected:
  // Esc rejects; Enter presses the push button that has the focus, else it
  // accepts.
  void keyPressEvent(QKeyEvent* event) override;
  // The close box rejects, as Esc does.
  void closeEvent(QCloseEvent* event) override;
  // The dialog's actions (see QWidget::addAction) are its right-click menu,
  // standing for the window menu that desktops here do not let a program
  // extend.
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  struct Item {
    int id;
    ControlKind kind;
    QWidget* widget;
  };

  [[nodiscard]] QWidget* Control(int id) const;
  void Build();
  QWidget* CreateControl(const DialogItem& item, const DialogItem* next, QButtonGroup*& group);
  void FocusFirstTabStop();

  const DialogTemplate& m_template;
  std::vector<Item> m_controls;
};
