#include "gui/appstyle.h"

#include <QIconEngine>
#include <QPointer>
#include <QStyleOption>
#include <memory>

namespace {

// Stands for one of the style's icons and asks the style for it when first needed; empty once
// the style is gone. Of the option only the common part is kept (the direction chooses the
// picture), since the caller's option does not outlive the call.
class TDeferredIconEngine : public QIconEngine {
public:
    TDeferredIconEngine(QStyle *style, QStyle::StandardPixmap which, const QStyleOption *option,
                        const QWidget *widget)
        : m_style(style), m_which(which), m_widget(widget)
    {
        if (option) {
            auto copy = std::make_shared<QStyleOption>(*option);
            copy->styleObject = nullptr; // may be gone by the time the icon is drawn
            m_option = std::move(copy);
        }
    }

    QIconEngine *clone() const override { return new TDeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("TDeferredIconEngine"); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size / scale, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }

private:
    TDeferredIconEngine(const TDeferredIconEngine &) = default;

    const QIcon &icon()
    {
        if (!m_read && m_style) {
            m_icon = m_style->standardIcon(m_which, m_option.get(), m_widget);
            m_read = true;
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QPointer<const QWidget> m_widget;
    std::shared_ptr<const QStyleOption> m_option;
    QIcon m_icon;
    bool m_read = false;
};

} // namespace

QIcon TAppStyle::standardIcon(StandardPixmap which, const QStyleOption *option,
                              const QWidget *widget) const
{
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
        return QIcon(new TDeferredIconEngine(baseStyle(), which, option, widget));
    return QProxyStyle::standardIcon(which, option, widget);
}
