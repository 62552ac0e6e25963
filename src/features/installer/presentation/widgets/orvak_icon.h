// The wizard's outlined icons: alpha masks drawn from SVGs at build time, tinted at run time.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QAbstractButton;

namespace orvak {

// Names of the icons: the SVGs in assets/icons, their masks under ":/assets/icons/<name>/".
namespace OrvakIcons {
inline const QString phone = QStringLiteral("phone");
inline const QString arrowsVertical = QStringLiteral("arrows_vertical");
inline const QString cloud = QStringLiteral("cloud");
inline const QString info = QStringLiteral("info");
inline const QString checkCircle = QStringLiteral("check_circle");
inline const QString errorCircle = QStringLiteral("error_circle");
inline const QString eye = QStringLiteral("eye");
inline const QString eyeOff = QStringLiteral("eye_off");
} // namespace OrvakIcons

// The icon `name` tinted with `color`, `size` logical pixels square, for a device pixel ratio;
// a null pixmap when there is no such icon.
QPixmap renderIcon(const QString &name, const QColor &color, int size, qreal devicePixelRatio);

// A QIcon that tints the icon afresh for every requested size and scale.
QIcon makeIcon(const QString &name, const QColor &color);

// Gives a button a tinted icon and records its name in the "iconName" property.
void setButtonIcon(QAbstractButton *button, const QString &name, const QColor &color, int size);

// A fixed-size square that paints one tinted icon, rendered once for its size and pixel ratio.
class OrvakIcon : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString iconName READ iconName)
public:
    OrvakIcon(const QString &name, const QColor &color, int size, QWidget *parent = nullptr);

    void setIcon(const QString &name, const QColor &color);
    const QString &iconName() const { return m_name; }
    const QColor &color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_color;
    QPixmap m_rendered; // null until painted, and again after setIcon
};

} // namespace orvak
