// The application's style: the desktop's own (or the one asked for with -style), except that the
// toolbars' and the menu bar's overflow icon is read from the style when first drawn. Read at
// once, it made the toolkit load every image decoder it has before the first window could show,
// for a button that shows only when a bar runs out of room.
#pragma once
#include <QProxyStyle>

class TAppStyle : public QProxyStyle {
public:
    TAppStyle() = default;
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
