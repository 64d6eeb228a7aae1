#include "Controls.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include "FileDialog.h"

namespace vm430 {

Panel::Panel(QWidget* parent, const QString& caption, const QColor& text, const QColor& background,
             int pixelSize)
    : QLabel(caption, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::WindowText, text);
    setPalette(colours);
    QFont bold = font();
    bold.setPixelSize(pixelSize);
    bold.setBold(true);
    setFont(bold);
}

void Panel::SetBackground(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colour);
    setPalette(colours);
}

QColor Panel::Background() const {
    return palette().color(QPalette::Window);
}

LampShape::LampShape(QWidget* parent, const QColor& colour) : QWidget(parent), colour_(colour) {}

void LampShape::SetColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void LampShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(colour_);
    const int side = std::min(width(), height()) - 2;
    painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

ScrollBar::ScrollBar(QWidget* parent, int min, int max, int largeStep, int position)
    : QScrollBar(Qt::Horizontal, parent) {
    setRange(min, max);
    setSingleStep(1);
    setPageStep(largeStep);
    setValue(position);
}

void ScrollBar::initStyleOption(QStyleOptionSlider* option) const {
    QScrollBar::initStyleOption(option);
    // The thumb's size would otherwise grow with the large step; it stays a small square.
    option->pageStep = 0;
}

bool OpenDialog::Execute() {
    const std::optional<QString> chosen = dialog_.PickFile(Filter);
    if (!chosen) {
        return false;
    }
    FileName = *chosen;
    return true;
}

}  // namespace vm430
