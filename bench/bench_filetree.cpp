// Expanding a folder of 10,000 entries in the workspace file tree, against a bare
// QDir::entryInfoList of the same folder measured in the same run. Prints milliseconds
// (median of several runs) and the ratio; the goal is under 300 ms for the expansion.
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "files/FileSystem.h"
#include "files/filetree.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include "benchtools.h"

namespace {

constexpr int Entries = 10000;
constexpr int Runs = 7;

// Mostly files of the kinds a project holds, one folder in twenty.
void fill(const QString &folder)
{
    const char *exts[] = {".cpp", ".h", ".java", ".html", ".txt", ".xml", ".png", ""};
    for (int i = 0; i < Entries; ++i) {
        const QString name = QStringLiteral("entry%1").arg(i, 5, 10, QLatin1Char('0'));
        if (i % 20 == 0) {
            QDir(folder).mkdir(name);
        } else {
            QFile f(folder + QLatin1Char('/') + name + QString::fromLatin1(exts[i % 8]));
            f.open(QIODevice::WriteOnly);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    InitSettings();
    CreateDataIcons();

    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/big");
    QDir().mkpath(root);
    fill(root);

    std::vector<double> bare, listDir, listKinds, expand, shown, refresh;
    int bareCount = 0;
    auto *fs = new TFilePlugin;
    TFileTreeFrame panel;
    panel.resize(300, 800);
    panel.show();
    panel.SetFileSystem(fs, root); // warms the icon cache and the file system's caches
    QApplication::processEvents();

    for (int run = 0; run < Runs; ++run) {
        bare.push_back(Bench::ElapsedMs([&] {
            const QDir::SortFlags order = QDir::DirsFirst | QDir::Name | QDir::IgnoreCase;
            bareCount = int(
                QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, order).size());
        }));

        listDir.push_back(Bench::ElapsedMs([&] { fs->ListDir(root, true); }));
        listKinds.push_back(Bench::ElapsedMs([&] { fs->ListKinds(root, true); }));

        QTreeWidgetItem *node = panel.Dirs->topLevelItem(0);
        node->setExpanded(false);
        QApplication::processEvents();
        expand.push_back(Bench::ElapsedMs([&] { node->setExpanded(true); }));
        // The same again, until the expanded rows are laid out and painted.
        node->setExpanded(false);
        QApplication::processEvents();
        shown.push_back(Bench::ElapsedMs([&] {
            node->setExpanded(true);
            panel.Dirs->viewport()->repaint();
        }));
        refresh.push_back(Bench::ElapsedMs([&] { panel.Refresh(); }));
    }

    const int listed = panel.Dirs->topLevelItem(0)->childCount();
    std::printf("file tree, folder of %d entries (%d listed; median of %d runs)\n", bareCount,
                listed, Runs);
    std::printf("  QDir::entryInfoList (baseline)   %8.1f ms\n", Bench::Median(bare));
    std::printf("  TFilePlugin::ListDir, sorted     %8.1f ms\n", Bench::Median(listDir));
    std::printf("  names and kinds only (the tree)  %8.1f ms\n", Bench::Median(listKinds));
    std::printf("  expand (list + nodes)            %8.1f ms  (%.1fx baseline)\n",
                Bench::Median(expand), Bench::Median(expand) / Bench::Median(bare));
    std::printf("  expand and paint                 %8.1f ms  (%.1fx baseline)\n",
                Bench::Median(shown), Bench::Median(shown) / Bench::Median(bare));
    std::printf("  refresh (F5)                     %8.1f ms\n", Bench::Median(refresh));
    std::printf("  goal: expand under 300 ms -> %s\n\n",
                Bench::Median(shown) < 300 ? "met" : "NOT met");

    DestroyDataIcons();
    FinalizeSettings();
    return listed == Entries ? 0 : 1;
}
