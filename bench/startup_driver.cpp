// Veltrano as it starts, ended right after the first paint of its main
// window, so that start-up can be timed from the outside (bench/bare_dialog.cpp
// does the same): the program's own start, with a driver that ends it.

#include "app/player_app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_driver.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace {

class CQuitAfterPaint final : public QObject, public CUiDriver {
public:
  void BeforeModalLoop(QDialog& window, CDialog* dialog) override {
    if (dialog == nullptr || m_dialog != nullptr || window.parentWidget() != nullptr)
      return;
    m_dialog = dialog;
    window.installEventFilter(this);
  }

  void PostedMessageArrived(CDialog&, UINT, WPARAM, LPARAM) override {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && m_dialog != nullptr) {
      // Ends once the paint in progress is done.
      QTimer::singleShot(0, watched, [dialog = std::exchange(m_dialog, nullptr)] { dialog->EndDialog(IDCANCEL); });
    }
    return false;
  }

private:
  CDialog* m_dialog = nullptr;
};

} // namespace

int main(int argc, char** argv) {
  static CQuitAfterPaint driver;
  SetUiDriver(&driver);
  return AfxWinMain(theApp, argc, argv);
}
