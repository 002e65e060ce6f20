// The application style: the bars' overflow icon is read only when drawn, and is the style's own.
#include "gui/appstyle.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The image decoders the toolkit has loaded into this process, by their files.
int loadedImageDecoders()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/"))
            ++count;
    return count;
}

QImage imageOf(const QIcon &icon) { return icon.pixmap(QSize(16, 16), 1.0).toImage(); }

} // namespace

TEST(AppStyle, ABarWithItsOverflowButtonLoadsNoImageDecoderUntilTheIconIsDrawn)
{
    if (loadedImageDecoders() != 0)
        GTEST_SKIP() << "no process map here, or decoders were loaded before the test";
    QApplication::setStyle(new TAppStyle);
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("File"));
        window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Build"));
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(loadedImageDecoders(), 0);

        const auto *overflow = window.menuBar()->findChild<QToolButton *>(
            QStringLiteral("qt_menubar_ext_button"));
        ASSERT_NE(overflow, nullptr);
        const auto *ours = qobject_cast<const QProxyStyle *>(QApplication::style());
        ASSERT_NE(ours, nullptr);
        const std::unique_ptr<QStyle> plain(QStyleFactory::create(ours->baseStyle()->name()));
        ASSERT_NE(plain, nullptr);
        const QImage expected = imageOf(
            plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(imageOf(overflow->icon()), expected);
    }
    // An icon that outlives its style is empty rather than a dangling read.
    QPointer<QStyle> style = QApplication::style();
    const QIcon kept = style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(style.isNull());
    EXPECT_TRUE(imageOf(kept).isNull());
}
