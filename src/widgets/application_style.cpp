#include "widgets/application_style.h"

#include <QApplication>
#include <QIcon>
#include <QProxyStyle>

namespace orlen2 {

#ifdef Q_OS_WIN

void UseApplicationStyle() {}

#else

namespace {

class ApplicationStyle : public QProxyStyle {
public:
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
    if (icon == SP_ToolBarHorizontalExtensionButton) return QIcon(standardPixmap(icon, option, widget));
    return QProxyStyle::standardIcon(icon, option, widget);
  }
};

} // namespace

void UseApplicationStyle() {
  QApplication::setStyle(new ApplicationStyle); // the application owns it
}

#endif

} // namespace orlen2
