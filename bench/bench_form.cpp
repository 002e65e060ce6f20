// A large designed form with the shipped Java Swing set: building it through the model (with
// the unique names each control gets), saving and reading the form file, generating its code with
// event positions, and writing the generated file. Forms of 500, 2,000 and 8,000 controls show
// how each step grows; the ratios to the 2,000-control form should stay near 0.25 and 4.
#include "core/utils.h"
#include "designer/componentsets.h"
#include "designer/formgen.h"
#include "files/FileSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <map>

namespace {

double ms(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

struct TTimes {
    double build = 0, save = 0, read = 0, generate = 0, write = 0;
    qint64 formBytes = 0, codeChars = 0;
};

// Panels of 50 controls: buttons with event code, text fields and labels, as a palette drop
// makes them (placed, then named by the unique rule).
TTimes measure(TComponentSet *set, int controls, const QString &folder)
{
    TTimes t;
    TFilePlugin fs;
    TFormDocument doc;
    doc.FileSystem = &fs;
    doc.FileName = folder + QStringLiteral("/Big%1.vform").arg(controls);
    doc.OutputFolder = QStringLiteral("out/");
    doc.SetComponentSet(LoadComponentSet(QStringLiteral("Java Swing")),
                        QStringLiteral("Java Swing"));
    // In bulk, as the file reader builds a form (a drop in the designer walks the form once).
    t.build = ms([&] {
        doc.Root = std::make_unique<TVisualInstance>(set->Find(QStringLiteral("JFrame")));
        doc.Root->BeginUniqueIndex();
        TVisualInstance *panel = nullptr;
        for (int i = 0; i < controls; ++i) {
            if (i % 50 == 0) {
                panel = new TVisualInstance(set->Find(QStringLiteral("JPanel")));
                panel->SetParent(doc.Root.get());
            }
            const char *kinds[] = {"JButton", "JTextField", "JLabel"};
            auto *x = new TVisualInstance(set->Find(QString::fromLatin1(kinds[i % 3])));
            x->SetParent(panel);
            x->SetProperty(QStringLiteral("left"), QString::number(10 + i % 7 * 20));
            x->SetProperty(QStringLiteral("top"), QString::number(10 + i % 50 * 25));
            if (i % 3 == 0)
                x->SetEventCode(
                    QStringLiteral("onclick"),
                    QStringLiteral("System.out.println(\"clicked %1\");\ncount++;").arg(i));
        }
        doc.Root->EndUniqueIndex();
    });
    t.save = ms([&] { WriteFormFile(doc, doc.FileName); });
    t.formBytes = QFileInfo(doc.FileName).size();
    t.read = ms([&] { ReadFormFile(doc, doc.FileName); });
    t.generate = ms([&] {
        TNameValueTable files;
        TEventPositions positions;
        t.codeChars = GenerateForm(doc, &files, &positions).size();
    });
    t.write = ms([&] { WriteGeneratedFiles(doc); });
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TComponentSet *set = LoadComponentSet(QStringLiteral("Java Swing"));
    if (!set) {
        std::fprintf(stderr, "the Java Swing set is missing from %s\n",
                     qPrintable(ComponentSetsFolder()));
        return 1;
    }
    std::map<int, TTimes> runs;
    for (int controls : {500, 2000, 8000})
        runs[controls] = measure(set, controls, dir.path());
    std::printf("%-9s %10s %9s %9s %10s %9s %11s %12s\n", "controls", "build ms", "save ms",
                "read ms", "generate", "write ms", "form bytes", "code chars");
    for (const auto &[controls, t] : runs)
        std::printf("%-9d %10.1f %9.1f %9.1f %10.1f %9.1f %11lld %12lld\n", controls, t.build,
                    t.save, t.read, t.generate, t.write, t.formBytes, t.codeChars);
    const TTimes &base = runs[2000];
    for (int controls : {500, 8000}) {
        const TTimes &t = runs[controls];
        std::printf("ratio %d/2000: build %.2f, read %.2f, generate %.2f (linear: %.2f)\n",
                    controls, t.build / base.build, t.read / base.read, t.generate / base.generate,
                    controls / 2000.0);
    }
    ReleaseComponentSet(set);
    return 0;
}
