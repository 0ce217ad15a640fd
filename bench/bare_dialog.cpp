// The yardstick of bench/startup_bench.sh: a plain Qt dialog with the same
// controls as the player window (two lists, eleven buttons, four labels, an
// edit and a spin box), the same font, no catalogue; it ends right after its
// first paint, as bench/startup_driver.cpp does with Veltrano.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

class BareDialog final : public QDialog {
public:
  BareDialog() {
    setWindowTitle("Bare dialog");
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    setFixedSize(457, 103);
    for (int row = 0; row < 2; ++row) {
      auto* combo = new QComboBox(this);
      combo->setGeometry(9, 10 + 30 * row, 299, 24);
    }
    const char* buttons[] = {"播  放", "暂  停", "停  止", "随机", "依次", "循环", "全部专辑", "上", "下", "保存"};
    int x = 9;
    for (const char* text : buttons) {
      auto* button = new QPushButton(QString::fromUtf8(text), this);
      button->setGeometry(x % 440, 70, 40, 21);
      button->setCheckable(x > 150);
      x += 44;
    }
    for (const char* text : {"重复", "变速", "次"}) {
      new QLabel(QString::fromUtf8(text), this);
    }
    new QLineEdit("0", this);
    auto* spin = new QSpinBox(this);
    spin->setRange(25, 200);
    spin->setValue(100);
  }

protected:
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    if (!m_painted) {
      m_painted = true;
      QTimer::singleShot(0, this, [this] { done(0); });
    }
  }

private:
  bool m_painted = false;
};

} // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BareDialog dialog;
  return dialog.exec();
}
