#include "platform/ui/icon.h"

#include "platform/ui/qt_string.h"
#include "platform/ui/resources.h"

#include <QIcon>
#include <QString>

#include <map>
#include <memory>

CIcon::CIcon(UINT id) : m_icon(new QIcon) {
  for (std::string_view file : FindIconImages(id)) {
    m_icon->addFile(ToQString(file));
  }
}

CIcon::~CIcon() { delete m_icon; }

HICON AfxLoadIcon(UINT id) {
  static std::map<UINT, std::unique_ptr<CIcon>> loaded;
  if (FindIconImages(id).empty()) {
    return nullptr;
  }
  auto& icon = loaded[id];
  if (!icon) {
    icon = std::make_unique<CIcon>(id);
  }
  return icon.get();
}
