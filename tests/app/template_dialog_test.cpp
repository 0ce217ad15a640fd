// The dialogs rendered from the three templates: every control at its place
// and size in dialog units, Tab order, radio groups, the boxes that take
// only digits, and how a number typed in a box is read.

#include "gui_fixture.h"

#include "platform/ui/dialog_number.h"
#include "platform/ui/resources.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>

#include <stdexcept>
#include <vector>

namespace {

// Builds windows from the templates and holds them against tables written in dialog units. Units
// turns the numbers into pixels with the window's own font, and Controls() gathers the widgets in
// creation order, so row i and control i belong together and the order of the rows matters. The
// rows marked as Tab stops also give the expected focus chain. Further tests click the player's
// mode buttons, type into a digits-only box and call ReadDialogNumber() directly, with no window.
struct Row {
  // Static texts share the id -1, so controls are matched by position and not by id.
  int id;
  const char* qtClass;
  const char* caption; // null: not compared (edit boxes)
  bool tabStop;
  bool checkable;
  char align; // 'L' or 'R' for static text
  int x, y, cx, cy;
};

struct TemplateCase {
  unsigned id;
  const char* caption;
  int cx, cy, pointSize;
  std::vector<Row> rows;
};

// The up-down 1008 has no row in the player because it shares the widget of 1007, and an extra row
// would shift the pairing of all that follow.
const std::vector<TemplateCase> kTemplates = {
    {IDD_PLAYER,
     "Veltrano Version 1.1 - Veltrano for Linux",
     261,
     59,
     9,
     {
         {1000, "QComboBox", "", true, false, 0, 5, 6, 171, 79},
         {1001, "QComboBox", "", true, false, 0, 5, 23, 171, 145},
         {1002, "QPushButton", "播  放", true, false, 0, 5, 40, 29, 12},
         {1003, "QPushButton", "暂  停", true, false, 0, 39, 40, 29, 12},
         {1004, "QPushButton", "停  止", true, false, 0, 73, 40, 29, 12},
         {1013, "QPushButton", "随机", false, true, 0, 181, 6, 25, 12},
         {1014, "QPushButton", "依次", false, true, 0, 181, 23, 25, 12},
         {1015, "QPushButton", "循环", false, true, 0, 181, 40, 25, 12},
         {1011, "QPushButton", "全部专辑", true, true, 0, 211, 6, 39, 12},
         {-1, "QLabel", "重复", false, false, 'R', 210, 25, 16, 8},
         {1012, "QLineEdit", nullptr, true, false, 0, 229, 22, 11, 12},
         {-1, "QLabel", "变速", false, false, 'R', 210, 42, 16, 8},
         {1007, "QSpinBox", nullptr, true, false, 0, 229, 39, 26, 12}, // with its up-down 1008
         {-1, "QLabel", "次", false, false, 'L', 243, 25, 8, 8},
         {1018, "QPushButton", "上", true, false, 0, 107, 40, 14, 12},
         {1019, "QPushButton", "下", true, false, 0, 126, 40, 14, 12},
         {1005, "QPushButton", "保存", true, false, 0, 146, 40, 29, 12},
     }},
    {IDD_ABOUTBOX,
     "关于 Veltrano",
     170,
     55,
     9,
     {
         {-1, "QLabel", "", false, false, 0, 11, 17, 20, 20},
         {-1, "QLabel", "Veltrano Version 1.1", false, false, 'L', 40, 10, 80, 8},
         {-1, "QLabel", "Veltrano for Linux", false, false, 'L', 40, 23, 80, 8},
         {1, "QPushButton", "确定", true, false, 0, 128, 7, 35, 13},
         {-1, "QLabel", "2005.02", false, false, 'L', 40, 36, 80, 8},
     }},
    {IDD_SAVEBOX,
     "保存",
     173,
     105,
     8,
     {
         {-1, "QLabel", "保存到", false, false, 'R', 8, 10, 30, 8},
         {1009, "QLineEdit", nullptr, true, false, 0, 42, 7, 87, 12},
         {1010, "QPushButton", "浏览", true, false, 0, 135, 7, 32, 12},
         {-1, "QLabel", "文件名", false, false, 'R', 8, 25, 30, 8},
         {1011, "QLineEdit", nullptr, true, false, 0, 42, 23, 87, 12},
         {1007, "QRadioButton", "将前奏部分和循环部分开保存", false, true, 0, 13, 38, 120, 10},
         {1008, "QRadioButton", "保存在一个文件中", false, true, 0, 13, 52, 80, 10},
         {-1, "QLabel", "循环", false, false, 'R', 22, 70, 19, 9},
         {1012, "QLineEdit", nullptr, true, false, 0, 44, 67, 13, 13},
         {-1, "QLabel", "次", false, false, 'L', 60, 70, 9, 9},
         {1, "QPushButton", "保存", true, false, 0, 11, 87, 32, 12},
         {2, "QPushButton", "取消", true, false, 0, 135, 87, 32, 12},
         {-1, "QLabel", "淡出 ", false, false, 'R', 73, 70, 26, 9},
         {1013, "QLineEdit", nullptr, true, false, 0, 100, 67, 13, 13},
         {-1, "QLabel", "秒", false, false, 'L', 116, 70, 9, 9},
     }},
};

// Dialog units to pixels from the font's average letter width and height,
// rounded to nearest.
struct Units {
  // The average over 52 letters is taken in two divisions to round to nearest: 390 pixels give 390
  // / 26 = 15 and (15 + 1) / 2 = 8 for a true average of 7.5.
  explicit Units(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX = (width / 26 + 1) / 2;
    baseY = metrics.height();
  }
  // With baseX 7, 5 units are (35 + 2) / 4 = 9 pixels for an exact 8.75. Positions and sizes are
  // rounded separately, so a right edge has to be taken as X(x) + X(cx), not X(x + cx).
  [[nodiscard]] int X(int units) const { return (units * baseX + 2) / 4; }
  [[nodiscard]] int Y(int units) const { return (units * baseY + 4) / 8; }
  int baseX;
  int baseY;
};

// The controls of a window in creation (template) order.
std::vector<QWidget*> Controls(QDialog& window) {
  std::vector<QWidget*> controls;
  for (QObject* child : window.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // An unset property gives an invalid QVariant, which separates Qt's inner widgets from static
    // texts, whose id -1 is valid.
    if (widget && widget->property("dlgCtrlId").isValid()) {
      controls.push_back(widget);
    }
  }
  return controls;
}

QString Caption(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    return label->text();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    return button->text();
  }
  // Combo boxes end here, and the empty result equals the "" in their rows; edit boxes have a null
  // caption and are not compared.
  return {};
}

class TemplateDialogTest : public GuiTest {};

TEST_F(TemplateDialogTest, WindowsAreBuiltFromTheirTemplates) {
  for (const TemplateCase& expected : kTemplates) {
    SCOPED_TRACE(expected.caption);
    // The plain base class is used, so what is seen comes from the template and not from the code
    // of a particular dialog.
    CTemplateDialog dialog(*FindDialogTemplate(expected.id));
    RunDialog(dialog, [&](QDialog& window) {
      EXPECT_EQ(window.windowTitle().toStdString(), expected.caption);
      EXPECT_EQ(window.font().pointSize(), expected.pointSize);
      const Units units(window.font());
      // A width of 0 would turn X() into 0 for all the inputs here and empty the comparisons below
      // of meaning.
      ASSERT_GT(units.baseX, 0);
      EXPECT_EQ(window.minimumSize(), QSize(units.X(expected.cx), units.Y(expected.cy)));
      EXPECT_EQ(window.maximumSize(), window.minimumSize());

      const std::vector<QWidget*> controls = Controls(window);
      // Has to stop the lambda on a mismatch, because the loop indexes the rows with the control's
      // position.
      ASSERT_EQ(controls.size(), expected.rows.size());
      std::vector<int> tabOrder;
      for (std::size_t i = 0; i < controls.size(); ++i) {
        const Row& row = expected.rows[i];
        QWidget* control = controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << row.id);
        EXPECT_EQ(control->property("dlgCtrlId").toInt(), row.id);
        EXPECT_TRUE(control->inherits(row.qtClass)) << control->metaObject()->className();
        if (row.caption) {
          EXPECT_EQ(Caption(control).toStdString(), row.caption);
        }
        // TabFocus is one bit of the policy; StrongFocus and WheelFocus contain it too, so the bit
        // is tested instead of the whole value.
        EXPECT_EQ((control->focusPolicy() & Qt::TabFocus) != 0, row.tabStop);
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
          EXPECT_EQ(button->isCheckable(), row.checkable);
        }
        if (row.align) {
          const auto align = qobject_cast<QLabel*>(control)->alignment() & Qt::AlignHorizontal_Mask;
          EXPECT_EQ(align, row.align == 'R' ? Qt::AlignRight : Qt::AlignLeft);
        }
        EXPECT_EQ(control->x(), units.X(row.x));
        EXPECT_EQ(control->y(), units.Y(row.y));
        EXPECT_EQ(control->width(), units.X(row.cx));
        if (!control->inherits("QComboBox")) { // a closed list is one line high
          EXPECT_EQ(control->height(), units.Y(row.cy));
        }
        if (row.tabStop) {
          tabOrder.push_back(row.id);
        }
      }

      // Tab goes through the Tab stops in template order.
      std::vector<int> chain;
      // The chain is a ring, so the walk ends on coming back to the window. Widgets without an id
      // or without Tab focus, such as the mode buttons, are passed over.
      for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->property("dlgCtrlId").isValid()) {
          chain.push_back(w->property("dlgCtrlId").toInt());
        }
      }
      EXPECT_EQ(chain, tabOrder);
    });
  }
}

TEST_F(TemplateDialogTest, UpDownSharesItsBuddysSpinBoxAndRadioGroupsAreExclusive) {
  CTemplateDialog player(*FindDialogTemplate(IDD_PLAYER));
  RunDialog(player, [&](QDialog&) {
    // Both ids lead to one QSpinBox, whose arrows do the work of the up-down.
    EXPECT_EQ(ui_test::ControlOf(player, IDC_SPEED_SPIN), ui_test::ControlOf(player, IDC_SPEED));
    auto* random = player.control<QAbstractButton>(IDC_RANDOM);
    auto* loop = player.control<QAbstractButton>(IDC_LOOP);
    random->click();
    random->click(); // a second click keeps a radio button checked
    EXPECT_TRUE(random->isChecked());
    loop->click();
    EXPECT_TRUE(loop->isChecked());
    EXPECT_FALSE(random->isChecked());
    EXPECT_FALSE(player.control<QAbstractButton>(IDC_SEQUENTIAL)->isChecked());
  });
}

TEST_F(TemplateDialogTest, DigitsOnlyEditTakesOnlyDigitsFromTheKeyboard) {
  CTemplateDialog save(*FindDialogTemplate(IDD_SAVEBOX));
  RunDialog(save, [&](QDialog&) {
    auto* count = save.control<QLineEdit>(IDC_LOOP_COUNT);
    // The letter, the minus and the blank are dropped one key at a time while the digits go
    // through.
    QTest::keyClicks(count, "1a-2 3");
    EXPECT_EQ(count->text(), "123");
    count->insert("x9"); // pasting is not filtered
    EXPECT_EQ(count->text(), "123x9");
  });
}

TEST(DialogNumber, ReadsOnlyWholeNumbers) {
  struct Case {
    const char* text;
    bool isSigned;
    std::uint32_t value;
    bool read;
  };
  // A signed "-3" comes back as 2^32 - 3 = 0xFFFFFFFD. 2^31 is already too large when signed and
  // 2^32 when unsigned, and both are refused, not cut off. A failed read returns 0, so only the
  // flag tells it from a real "0".
  const Case cases[] = {
      {"0", true, 0, true},           {"42", true, 42, true},
      {"  7 ", true, 7, true},        {"-3", true, 0xFFFFFFFD, true},
      {"-3", false, 0, false},        {"", true, 0, false},
      {"12ab", true, 0, false},       {"4294967295", false, 0xFFFFFFFF, true},
      {"2147483648", true, 0, false}, {"4294967296", false, 0, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so a call that leaves the flag untouched fails.
    bool read = !c.read;
    EXPECT_EQ(ReadDialogNumber(c.text, c.isSigned, &read), c.value) << '"' << c.text << '"';
    EXPECT_EQ(read, c.read) << '"' << c.text << '"';
  }
}

} // namespace
