// PanelBox: a `panel`-filled box with a thin `border` outline and rounded corners.
#pragma once

#include <QWidget>

namespace orvak {

// Shared by the details screen's info box and the welcome screen's diagram tiles.
class PanelBox : public QWidget {
public:
    explicit PanelBox(qreal cornerRadius, QWidget *parent = nullptr)
        : QWidget(parent), m_cornerRadius(cornerRadius) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius;
};

} // namespace orvak
