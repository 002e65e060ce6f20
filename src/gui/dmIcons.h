// The shared image lists (16, 32 and 64 pixels) addressed by index, and the picture caches.
#pragma once
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

// Images by index; the shipped ones are rendered from data/icons/NN.svg on first use.
class TImageList {
public:
    explicit TImageList(int size) : m_size(size) {}
    int Size() const { return m_size; }
    int Count() const;
    // Appends a picture (scaled to the list's size); returns its index.
    int Add(const QPixmap &pixmap);
    // Appends a picture file, read when the picture is first used; returns its index.
    int AddFile(const QString &fileName);
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const;
    void SetSources(const QStringList &files);

private:
    int m_size;
    QStringList m_sources; // shipped images, by index
    mutable std::vector<QPixmap> m_cache; // rendered on first use
};

class TdataIcons : public QObject {
    Q_OBJECT
public:
    explicit TdataIcons(QObject *parent = nullptr);
    ~TdataIcons() override;

    TImageList *Icons16x16;
    TImageList *Icons32x32;
    TImageList *Icons64x64;

    QHash<QString, int> FileIcons; // icon file -> index in Icons16x16
    QHash<QString, QPixmap> SizedPictures; // "w|h|file" -> picture
    QHash<QString, QPixmap> Pictures; // file -> picture
};

// The image module; created first at start-up.
TdataIcons *dataIcons();
void CreateDataIcons();
void DestroyDataIcons();
// Draws the shipped pictures at Size ahead, on any thread, for their first use to take: the
// window's first paint would otherwise draw every one of its tool bar pictures itself. Stops
// between pictures once Stop says so.
void PrerenderIcons(int size, const std::function<bool()> &stop = {});

int GetIconIndex(const QString &fileName);
QPixmap GetSizedBitmap(const QString &fileName, int width, int height);
QPixmap GetPicture(const QString &fileName);
// Every window calls this first when it is created: the window icon is image 29.
void SetupForm(QWidget *form);
// Asks every file kind of a language add-on to load its icon.
void LoadAddonIcons();
// Index in the 16-pixel list of the icon of an extension's file kind (with the dot, any case).
int FileKindIcon(const QString &extension);

// Image indices the program uses by name.
namespace Img {
enum : int {
    LocalDisk = 1,
    Web = 2,
    Cpp = 3,
    Text = 6,
    Other = 7,
    Java = 8,
    Close = 9,
    New = 12,
    Open = 13,
    Save = 14,
    SaveAs = 15,
    Compile = 16,
    Run = 17,
    AddTab = 18,
    RemoveTab = 19,
    Find = 20,
    Breakpoint = 21,
    StepIn = 22,
    Run1 = 23,
    StepOut = 24,
    Error = 25,
    Form = 26,
    Lock = 27,
    Database = 28,
    AppIcon = 29,
    OtherFileSystem = 30,
    SaveAll = 31,
    Warning = 34,
    Browser = 35,
};
}
