// The shared image lists: pictures drawn ahead on another thread, as the start does, are the
// ones the lists would have drawn themselves.
#include "gui/dmIcons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(ImageLists, PicturesDrawnAheadOnAnotherThreadAreTheOnesTheListDraws)
{
    for (const int size : {16, 32}) {
        SCOPED_TRACE(size);
        auto list = [size] {
            return size == 16 ? dataIcons()->Icons16x16 : dataIcons()->Icons32x32;
        };
        CreateDataIcons();
        std::vector<QImage> own;
        for (int i = 0; i < list()->Count(); ++i)
            own.push_back(list()->Pixmap(i).toImage());
        DestroyDataIcons();
        ASSERT_GT(own.size(), 30u);

        // The window's thread asks for pictures while the other thread is still drawing them.
        CreateDataIcons();
        std::thread ahead([size] { PrerenderIcons(size); });
        for (int i = 0; i < list()->Count(); i += 2)
            EXPECT_EQ(list()->Pixmap(i).toImage(), own[size_t(i)]) << i;
        ahead.join();
        for (int i = 0; i < list()->Count(); ++i)
            EXPECT_EQ(list()->Pixmap(i).toImage(), own[size_t(i)]) << i;
        DestroyDataIcons();
    }
}
