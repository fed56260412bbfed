#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QPushButton>

class QPainter;

namespace TELV {

// A push button that shows a colour: its face painted in the colour and
// labelled with the colour's name ("#rrggbb"), in white on dark colours (HSV
// value below 130) and black otherwise. A click opens the colour dialog
// (starting on white); the owner reads color() when it needs the value.
class CColorPushButton : public QPushButton {
    Q_OBJECT
public:
    CColorPushButton(const QColor& color, QWidget* parent = nullptr, const char* name = nullptr);

    QColor color() const { return m_color; }
    void setColor(QColor color);

protected Q_SLOTS:
    void SlotOpenColorChooser();

protected:
    virtual void drawButton(QPainter* painter);
    virtual void drawButtonLabel(QPainter* painter);
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_color;
};

} // namespace TELV
