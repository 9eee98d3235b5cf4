// The kept windows in a QSettings file of INI format. A window's group is named after its
// identifier in hexadecimal ([window_4D41494E] for MAKE_ID('M', 'A', 'I', 'N')), with the keys
// left, top, width and height.
#include "platform/window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString group_of(std::uint32_t id) {
  return QStringLiteral("window_") +
         QString::number(id, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

}  // namespace

QString window_settings_file(const std::string& base) {
  const QString name = QString::fromStdString(base);
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (folder.isEmpty()) return {};
  return folder + QLatin1Char('/') + name + QStringLiteral(".conf");
}

std::optional<kept_window> kept_window_of(const std::string& base, std::uint32_t id) {
  const QString file = window_settings_file(base);
  if (id == 0 || file.isEmpty()) return std::nullopt;
  QSettings settings(file, QSettings::IniFormat);
  settings.beginGroup(group_of(id));
  int values[4];
  const char* const keys[4] = {"left", "top", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    bool number = false;
    values[i] = settings.value(QLatin1String(keys[i])).toInt(&number);
    if (!number) return std::nullopt;
  }
  if (values[2] < 1 || values[3] < 1) return std::nullopt;
  return kept_window{{values[0], values[1]}, {values[2], values[3]}};
}

bool keep_window(const std::string& base, std::uint32_t id, const kept_window& window) {
  const QString file = window_settings_file(base);
  if (id == 0 || file.isEmpty()) return false;
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSettings settings(file, QSettings::IniFormat);
  settings.beginGroup(group_of(id));
  settings.setValue(QStringLiteral("left"), window.place.x());
  settings.setValue(QStringLiteral("top"), window.place.y());
  settings.setValue(QStringLiteral("width"), window.size.width());
  settings.setValue(QStringLiteral("height"), window.size.height());
  settings.endGroup();
  settings.sync();
  return settings.status() == QSettings::NoError;
}
