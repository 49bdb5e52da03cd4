// Help pages and the built-in help viewer: which window owns it, keeping it above modal dialogs,
// and the offer of the web help when none is installed.
#include "ui/help.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QWindow>

#include "ui/prompt.h"
#include "ui/sorvixform.h"
#include "engine/texts.h"

namespace {
bool g_helpDownloadOffered = false;
const char* const kHelpFile = "Sorvix.chm::/";
const char* const kHelpPage = "https://www.sorvix.com/help";
}  // namespace

void resetHelpOffer()
{
    g_helpDownloadOffered = false;
}

QString helpFolder()
{
    const QString forced = qEnvironmentVariable("SORVIX_HELP_DIR");
    if (!forced.isEmpty()) return forced;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

QString helpPageFor(const QString& path)
{
    const qsizetype at = path.indexOf(QLatin1String(kHelpFile));
    if (at < 0) return {};
    QString topic = path.mid(at + qsizetype(strlen(kHelpFile)));
    topic.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (topic.startsWith(QLatin1Char('/'))) topic.remove(0, 1);
    if (topic.isEmpty() || topic.contains(QStringLiteral(".."))) return {};
    // The Chinese interface shows the Chinese page where there is one, which names the
    // Chinese captions; else the English page.
    if (IsChinese) {
        const QString chinese = QDir(helpFolder()).filePath(QStringLiteral("zh/") + topic);
        if (QFileInfo(chinese).isFile()) return chinese;
    }
    return QDir(helpFolder()).filePath(topic);
}

namespace {

// The viewer is a dialog of the window it belongs to, so that a window manager keeps it above that
// window (the transient relation that a plain window does not get), but with the buttons of a
// window of its own and without modality.
constexpr Qt::WindowFlags kViewerFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

// The window the viewer belongs to: the modal dialog that runs, so that the viewer is not blocked
// by it, else the asker's window.
QWidget* viewerOwner(QWidget* asker)
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return asker ? asker->window() : nullptr;
}

// Where the viewer goes when the window it belongs to closes: the modal dialog that runs then,
// else the nearest shown window under the closing one.
QWidget* nextOwner(QWidget* closing)
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != closing && modal->isVisible())
        return modal;
    for (QWidget* p = closing->parentWidget(); p; p = p->parentWidget())
        if (p->window()->isVisible()) return p->window();
    return nullptr;
}

// The window the viewer belongs to: the one it stands above.
QWidget* ownerOf(const QTextBrowser* viewer)
{
    const QWindow* parent = viewer->windowHandle() ? viewer->windowHandle()->transientParent() : nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() && w->windowHandle() == parent) return w;
    return nullptr;
}

// Gives the viewer to another window, where and as it was. The viewer is a window of its own
// whose transient parent is that window: the window manager keeps it above that window, and a
// modal dialog that is its transient parent does not block it. A shown window takes a new
// transient parent when it is shown again.
void giveViewerTo(QTextBrowser* viewer, QWidget* owner)
{
    viewer->winId();  // the native window, made once
    QWindow* window = viewer->windowHandle();
    QWindow* parent = owner ? owner->window()->windowHandle() : nullptr;
    if (owner && !parent) {
        owner->window()->winId();
        parent = owner->window()->windowHandle();
    }
    if (window->transientParent() == parent) return;
    const bool wasVisible = viewer->isVisible();
    if (wasVisible) viewer->hide();
    window->setTransientParent(parent);
    if (wasVisible) viewer->show();
}

// Keeps the viewer shown when the window it belongs to closes (a dialog hidden by OK or Cancel;
// a dialog freed with its viewer would take it along). Part of the viewer.
class ViewerKeeper : public QObject {
public:
    explicit ViewerKeeper(QTextBrowser* viewer) : viewer_(viewer) {}
    ~ViewerKeeper() override { watch(nullptr); }

    void watch(QWidget* owner)
    {
        if (owner_ == owner) return;
        if (owner_) owner_->removeEventFilter(this);
        owner_ = owner;
        if (owner_) owner_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != owner_ || ownerOf(viewer_) != owner_) return false;
        const bool closing =
            (event->type() == QEvent::Hide && !event->spontaneous()) || event->type() == QEvent::DeferredDelete;
        if (closing) {
            QWidget* next = nextOwner(owner_);
            giveViewerTo(viewer_, next);
            watch(next);
        } else if (event->type() == QEvent::WindowActivate && viewer_->isVisible() && !viewer_->isMinimized()) {
            // A window manager may raise a dialog that is clicked above the windows it owns.
            viewer_->raise();
        }
        return false;
    }

private:
    QTextBrowser* const viewer_;
    QPointer<QWidget> owner_;
};

// The program's own help viewer: a window of its own, for the run of the program, that the
// application keeps among its top-level windows. It follows links between the pages and hands
// any other address to the prompt.
class HelpViewer : public QTextBrowser {
public:
    HelpViewer() : keeper_(this)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowFlags(kViewerFlags);
        setFont(languageFont());
        setOpenLinks(true);
        setOpenExternalLinks(false);
        resize(760, 560);
        connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
            if (!url.isLocalFile() && !url.isRelative()) Prompt::instance().openUrl(url);
        });
        // The title names the page shown, also after a link.
        connect(this, &QTextBrowser::sourceChanged, this,
                [this] { setWindowTitle(txt::HelpViewerTitle + documentTitle()); });
        connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
    }

    ViewerKeeper& keeper() { return keeper_; }

private:
    ViewerKeeper keeper_;
};

HelpViewer* findViewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* viewer = dynamic_cast<HelpViewer*>(w)) return viewer;
    return nullptr;
}

void showViewerAbove(HelpViewer* viewer, QWidget* owner)
{
    const bool wasVisible = viewer->isVisible();
    giveViewerTo(viewer, owner);
    viewer->keeper().watch(owner);
    if (!wasVisible) {
        // Opened in the middle of the screen the asker is on.
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect avail = screen->availableGeometry();
            const QSize size = viewer->size().boundedTo(avail.size());
            viewer->resize(size);
            viewer->move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

}  // namespace

QTextBrowser* helpViewer()
{
    return findViewer();
}

void closeHelpViewer()
{
    delete findViewer();
}

QTextBrowser* showHelpInViewer(const QString& page, QWidget* asker)
{
    HelpViewer* viewer = findViewer();
    if (!viewer) viewer = new HelpViewer;
    viewer->setSearchPaths({helpFolder()});
    viewer->setSource(QUrl::fromLocalFile(page));
    viewer->setWindowTitle(txt::HelpViewerTitle + viewer->documentTitle());
    showViewerAbove(viewer, viewerOwner(asker));
    return viewer;
}

int ShowHtmlHelp(QWidget* window, const QString& path, int, int)
{
    Prompt& prompt = Prompt::instance();
    const QString page = helpPageFor(path);
    if (!page.isEmpty() && QFileInfo(page).isFile()) {
        if (prompt.openUrl(QUrl::fromLocalFile(page))) return 0;
        // No browser could be started: the same page in a viewer of our own.
        showHelpInViewer(page, window);
        return 0;
    }

    prompt.beep();
    if (!g_helpDownloadOffered) {
        const QString text = txt::HelpNotInstalled.arg(QDir::toNativeSeparators(helpFolder()));
        if (prompt.message(window, text, txt::Error, Prompt::Kind::Error, Prompt::Buttons::OkCancel) == Prompt::Ok) {
            prompt.openUrl(QUrl(QLatin1String(kHelpPage)));
            g_helpDownloadOffered = true;
        }
    }
    return -1;
}
