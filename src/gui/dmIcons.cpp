// The shared image lists and the picture caches.
#include "gui/dmIcons.h"
#include "core/platform.h"
#include "core/utils.h"
#include "core/filetypes.h"

#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QWidget>
#include <mutex>

namespace {
// Set by CreateDataIcons and cleared by DestroyDataIcons. GetIconIndex, GetSizedBitmap and
// GetPicture use it unchecked, so they may run only between those two calls; SetupForm does
// nothing outside them.
TdataIcons *g_icons = nullptr;

// data/icons/NN.svg, NN the index: every index up to the highest file present. Listed without
// a name pattern, whose matcher costs more at start-up than the listing.
QStringList shippedIconFiles()
{
    const QString dir = ProgramDir() + QStringLiteral("/icons/");
    QStringList files;
    for (const Platform::TFolderEntry &entry : Platform::ListFolder(dir, false)) {
        if (entry.IsDir || !entry.Name.endsWith(QLatin1String(".svg")))
            continue;
        bool ok = false;
        const int index = entry.Name.chopped(4).toInt(&ok);
        if (!ok || index < 0 || index > 999)
            continue;
        // The listing may come in any order, so the list grows as needed and gaps stay empty
        // strings: with only 01.svg and 29.svg it has 30 entries, 28 of them empty.
        if (files.size() <= index)
            files.resize(index + 1);
        files[index] = dir + entry.Name;
    }
    return files;
}

QImage renderImage(const QString &file, int size)
{
    QImageReader reader(file);
    QSize scaled(size, size);
    // Keeps the picture's proportions: one of 64x32 asked for at 16 is read as 16x8. When the
    // reader cannot tell the natural size, the square is used. The size must be set before read(),
    // so that an SVG is drawn at that size.
    if (const QSize natural = reader.size(); natural.isValid())
        scaled = natural.scaled(scaled, Qt::KeepAspectRatio);
    reader.setScaledSize(scaled);
    return reader.read();
}

// Pictures drawn ahead on another thread, each taken by its first use.
std::mutex g_prerenderedMutex;
QHash<QString, QImage> g_prerendered; // "size|file"

QString prerenderedKey(const QString &file, int size)
{
    return QString::number(size) + QLatin1Char('|') + file;
}

// Turns the image into a pixmap here, on the caller's side, because pixmaps belong to the GUI
// thread while PrerenderIcons may run on another one and therefore stores only QImage.
QPixmap render(const QString &file, int size)
{
    QImage img;
    {
        // Held only for the lookup, so a slow rendering never blocks the other thread. take()
        // gives a null image when nothing was drawn ahead, and the picture is then rendered on the
        // spot.
        const std::lock_guard lock(g_prerenderedMutex);
        img = g_prerendered.take(prerenderedKey(file, size));
    }
    if (img.isNull())
        img = renderImage(file, size);
    if (img.isNull())
        return QPixmap();
    return QPixmap::fromImage(img);
}

// Renders its picture when first painted or asked for a pixmap: most icons of a start-up sit
// in menus that may never open, and rendering an SVG costs more than building the window.
class TLazyIconEngine : public QIconEngine {
public:
    TLazyIconEngine(QString file, int size) : m_file(std::move(file)), m_size(size) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    // Answered from the nominal size without rendering, so laying out a menu loads nothing. It
    // shrinks but never grows: a 16-pixel icon gives 16x16 for 32x32 and 10x10 for 10x20.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        QSize s(m_size, m_size);
        if (s.width() > size.width() || s.height() > size.height())
            s.scale(size, Qt::KeepAspectRatio);
        return s;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(m_size, m_size)};
    }
    QIconEngine *clone() const override { return new TLazyIconEngine(*this); }
    bool isNull() override { return m_file.isEmpty(); }
    QString key() const override { return QStringLiteral("velmora-lazy"); }

private:
    const QIcon &icon()
    {
        if (!m_rendered) {
            // Set before rendering, so a file that cannot be read is tried once per engine and
            // m_icon then stays empty.
            m_rendered = true;
            const QPixmap p = render(m_file, m_size);
            if (!p.isNull())
                m_icon = QIcon(p);
        }
        return m_icon;
    }

    QString m_file;
    int m_size;
    bool m_rendered = false;
    QIcon m_icon;
};
} // namespace

// SetSources, Add and AddFile each keep both lists equally long, so one index serves for the
// source and the cached picture.
int TImageList::Count() const { return int(std::max<size_t>(m_sources.size(), m_cache.size())); }

void TImageList::SetSources(const QStringList &files)
{
    m_sources = files;
    m_cache.assign(size_t(files.size()), QPixmap());
}

int TImageList::Add(const QPixmap &pixmap)
{
    int index = Count();
    m_cache.resize(size_t(index + 1));
    // The new source stays empty: the picture exists only in the cache, and Pixmap has no file to
    // render it from.
    m_sources.resize(index + 1);
    m_cache[size_t(index)] = pixmap.size() == QSize(m_size, m_size)
                                 ? pixmap
                                 : pixmap.scaled(m_size, m_size, Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation);
    return index;
}

int TImageList::AddFile(const QString &fileName)
{
    const int index = Count();
    m_cache.resize(size_t(index + 1));
    m_sources.resize(index + 1);
    m_sources[index] = fileName;
    return index;
}

QPixmap TImageList::Pixmap(int index) const
{
    if (index < 0 || index >= Count())
        return QPixmap();
    // A reference into the cache, so the assignment below also stores the picture for later calls.
    QPixmap &p = m_cache[size_t(index)];
    if (p.isNull() && index < m_sources.size() && !m_sources[index].isEmpty())
        p = render(m_sources[index], m_size);
    return p;
}

QIcon TImageList::Icon(int index) const
{
    // Only a picture not yet cached gets the lazy engine, which keeps what it renders to itself
    // and leaves the cache slot null.
    if (index >= 0 && index < m_sources.size() && size_t(index) < m_cache.size()
        && m_cache[size_t(index)].isNull() && !m_sources[index].isEmpty())
        return QIcon(new TLazyIconEngine(m_sources[index], m_size));
    QPixmap p = Pixmap(index);
    return p.isNull() ? QIcon() : QIcon(p);
}

TdataIcons::TdataIcons(QObject *parent)
    : QObject(parent), Icons16x16(new TImageList(16)), Icons32x32(new TImageList(32)),
      Icons64x64(new TImageList(64))
{
    // One listing feeds all three lists, so a shipped index means the same picture in each.
    // Indices added later by GetIconIndex are valid in the 16-pixel list only.
    const QStringList files = shippedIconFiles();
    for (TImageList *l : {Icons16x16, Icons32x32, Icons64x64})
        l->SetSources(files);
}

TdataIcons::~TdataIcons()
{
    delete Icons16x16;
    delete Icons32x32;
    delete Icons64x64;
}

TdataIcons *dataIcons() { return g_icons; }

void CreateDataIcons()
{
    if (!g_icons)
        g_icons = new TdataIcons;
}

void DestroyDataIcons()
{
    delete g_icons;
    g_icons = nullptr;
    const std::lock_guard lock(g_prerenderedMutex);
    g_prerendered.clear();
}

void PrerenderIcons(int size, const std::function<bool()> &stop)
{
    for (const QString &file : shippedIconFiles()) {
        // Asked before each picture, so stopping waits for one rendering at most.
        if (stop && stop())
            return;
        if (file.isEmpty())
            continue;
        const QImage img = renderImage(file, size);
        if (img.isNull())
            continue;
        const std::lock_guard lock(g_prerenderedMutex);
        g_prerendered.insert(prerenderedKey(file, size), img);
    }
}

// A missing file gives -2 and is not remembered here, so a later call looks for it again.
int GetIconIndex(const QString &fileName)
{
    auto it = g_icons->FileIcons.constFind(fileName);
    if (it != g_icons->FileIcons.constEnd())
        return *it;
    if (!QFileInfo::exists(fileName))
        return -2;
    // Read when first shown: decoding pictures (and loading the decoders) at start-up would
    // hold the window back.
    const int index = g_icons->Icons16x16->AddFile(fileName);
    g_icons->FileIcons.insert(fileName, index);
    return index;
}

QPixmap GetSizedBitmap(const QString &fileName, int width, int height)
{
    const QString key = QString::number(width) + QLatin1Char('|') + QString::number(height)
                        + QLatin1Char('|') + fileName;
    auto it = g_icons->SizedPictures.constFind(key);
    if (it != g_icons->SizedPictures.constEnd())
        return *it;
    if (!QFileInfo::exists(fileName))
        return QPixmap();
    // Stretched to exactly the requested size: a 100x50 picture asked for at 32x32 loses its
    // proportions.
    QPixmap p = QPixmap(fileName).scaled(width, height, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
    g_icons->SizedPictures.insert(key, p);
    return p;
}

QPixmap GetPicture(const QString &fileName)
{
    auto it = g_icons->Pictures.constFind(fileName);
    if (it != g_icons->Pictures.constEnd())
        return *it;
    QPixmap p(fileName);
    // The result is kept even when loading failed, so a file that appears later is not picked up,
    // unlike in GetSizedBitmap.
    g_icons->Pictures.insert(fileName, p);
    return p;
}

void SetupForm(QWidget *form)
{
    if (g_icons && form)
        form->setWindowIcon(g_icons->Icons16x16->Icon(Img::AppIcon));
}

namespace {
// An add-on's icon is loaded on first use; -2 says it has none.
int addonIcon(TFileKind &kind)
{
    // -1 means not looked up yet. Either outcome replaces it, so the file is looked for once per
    // kind.
    if (kind.IconIndex == -1)
        kind.IconIndex = kind.IconFile.isEmpty() ? -2 : GetIconIndex(kind.IconFile);
    return kind.IconIndex;
}
} // namespace

void LoadAddonIcons()
{
    // Kinds() is read-only here, so the entry to change is fetched through its first extension; a
    // kind without extensions cannot be reached this way and is skipped.
    for (const TFileKind &k : FileKinds().Kinds())
        if (!k.Addon.isEmpty() && !k.Extensions.isEmpty())
            addonIcon(FileKinds().ForExtension(k.Extensions.first()));
}

int FileKindIcon(const QString &extension)
{
    TFileKind &kind = FileKinds().ForExtension(extension);
    // addonIcon must run before IconIndex is read, since it fills it in. An add-on without a
    // picture falls through to the named icons, where an unknown name gives Img::Other.
    if (!kind.Addon.isEmpty() && addonIcon(kind) != -2)
        return kind.IconIndex;
    static const QHash<QString, int> icons{{"web", Img::Web},   {"text", Img::Text},
                                           {"java", Img::Java}, {"cpp", Img::Cpp},
                                           {"form", Img::Form}, {"lock", Img::Lock}};
    return icons.value(kind.Icon, Img::Other);
}
