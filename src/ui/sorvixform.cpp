// Product texts, the interface locale and Qt translations, the language font, the disabled icon
// look, and the bases' common set-up and centring.
#include "ui/sorvixform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QSpacerItem>
#include <QGuiApplication>
#include <QLayout>
#include <QImage>
#include <QLibraryInfo>
#include <QPixmap>
#include <QLocale>
#include <QTranslator>
#include <QPalette>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/texts.h"

// These stay empty until initProductTexts runs. Message boxes without a caption use ProductTitle,
// so it must run before any of them.
QString ProductTitle;
QString AboutTitle;
QString SubtitleText;
QString WebAddress;
QString SupportMailAddress;
QString SalesMailAddress;

// Needs the application object, because the help roots are built from the program's folder. For a
// program in "<dir>", the statement root is "<dir>/Sorvix.chm::/StatementReference".
void initProductTexts()
{
    ProductTitle = txt::ProductName;
    AboutTitle = QStringLiteral("Sorvix");
    SubtitleText = txt::ProductSubtitle;
    WebAddress = QStringLiteral("https://www.sorvix.com");
    SupportMailAddress = QStringLiteral("support@sorvix.com");
    SalesMailAddress = QStringLiteral("sales@sorvix.com");
    txt::HelpRoot = QCoreApplication::applicationDirPath() + QStringLiteral("/Sorvix.chm::/");
    txt::StatementHelpRoot = txt::HelpRoot + QStringLiteral("StatementReference");
}

namespace {

// The locale of Qt's own lists (a file dialog's types, sizes and dates): the system's when it
// speaks the interface language, else that language's main one.
void useInterfaceLocale()
{
    // In the Chinese interface on a Chinese system of any region, the system locale is kept, with
    // its own formats. In the English interface on a German system, the locale becomes US English.
    const QLocale::Language language = IsChinese ? QLocale::Chinese : QLocale::English;
    const QLocale system = QLocale::system();
    if (system.language() == language)
        QLocale::setDefault(system);
    else
        QLocale::setDefault(IsChinese ? QLocale(QLocale::Chinese, QLocale::China)
                                      : QLocale(QLocale::English, QLocale::UnitedStates));
}

// Qt's texts that its Chinese translations lack: the kinds a file dialog's list names.
class QtGapsTranslator : public QTranslator {
public:
    // Only the listed pairs of context and text get an answer. Any other text gives an empty
    // string, so Qt goes on to its other translators. The disambiguation and the count are
    // ignored.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        struct Entry {
            const char* context;
            const char* source;
            const char* chinese;
        };
        static constexpr Entry entries[] = {
            {"QAbstractFileIconProvider", "Folder", "文件夹"},     {"QAbstractFileIconProvider", "Drive", "驱动器"},
            {"QAbstractFileIconProvider", "Shortcut", "快捷方式"}, {"QAbstractFileIconProvider", "Alias", "别名"},
            {"QAbstractFileIconProvider", "Unknown", "未知"},
        };
        if (!context || !sourceText) return {};
        for (const Entry& e : entries)
            if (qstrcmp(context, e.context) == 0 && qstrcmp(sourceText, e.source) == 0)
                return QString::fromUtf8(e.chinese);
        return {};
    }
    // No file is ever loaded into it; its entries are built in, so it reports itself as not empty.
    bool isEmpty() const override { return false; }
};

}  // namespace

// Can be called again after the language changes. English removes and deletes both translators.
// Chinese installs the gaps translator once and Qt's own translations once. Qt searches
// translators newest first, so Qt's translations come first and the gaps translator answers only
// where they give nothing. It returns false only when Qt's file fails to load; the gaps translator
// stays installed then, and a later call tries the load again.
bool installQtTranslations()
{
    static QTranslator* installed = nullptr;
    static QTranslator* gaps = nullptr;
    // The locale is set first, for both languages, so the file lists follow it.
    useInterfaceLocale();
    if (!IsChinese) {
        for (QTranslator** t : {&installed, &gaps}) {
            if (*t) QCoreApplication::removeTranslator(*t);
            delete *t;
            *t = nullptr;
        }
        return true;
    }
    if (!gaps) {
        gaps = new QtGapsTranslator;
        QCoreApplication::installTranslator(gaps);
    }
    if (installed) return true;
    // Held by a unique_ptr, so a failed load frees it.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qWarning("Qt's Chinese translations (qtbase_zh_CN) are not installed");
        return false;
    }
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

// The families are tried in order. The sans-serif hint picks a font when none of them is
// installed. Chinese uses 9 points, English 8.
QFont languageFont()
{
    QFont font;
    if (IsChinese) {
        font.setFamilies(
            {QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
        font.setPointSize(9);
    } else {
        font.setFamilies(
            {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        font.setPointSize(8);
    }
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// For each size the icon can draw, it keeps the normal, active and selected pixmaps and greys the
// normal one for the disabled state, dividing its alpha by three: an opaque pixel drops from 255
// to 85. A size that draws nothing is skipped, so an icon with none of these sizes gives an empty
// QIcon.
QIcon withDisabledLook(const QIcon& icon)
{
    QIcon result;
    for (const int extent : {16, 22, 24, 32}) {
        const QPixmap normal = icon.pixmap(extent, QIcon::Normal);
        if (normal.isNull()) continue;
        result.addPixmap(normal, QIcon::Normal);
        result.addPixmap(icon.pixmap(extent, QIcon::Active), QIcon::Active);
        result.addPixmap(icon.pixmap(extent, QIcon::Selected), QIcon::Selected);
        QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(line[x]);
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 3);
            }
        }
        result.addPixmap(QPixmap::fromImage(image), QIcon::Disabled);
    }
    return result;
}

int titleBarWidth(const QString& title)
{
    // The bold title-bar font stands in for the window manager's. A title 200 pixels wide in a
    // font 16 pixels high needs 250 + 32 + 96 = 378 pixels.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // Icon and the close button on the sides, with room for a window manager's larger font.
    return metrics.horizontalAdvance(title) * 5 / 4 + 2 * metrics.height() + 96;
}

TSorvixForm::TSorvixForm(QWidget* parent) : QMainWindow(parent)
{
    setFont(languageFont());
}

TSorvixDlg::TSorvixDlg(QWidget* parent) : QDialog(parent)
{
    setFont(languageFont());
    // A fixed-size dialog with a title and a close button, and nothing to minimise or maximise it.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    // The window background takes the button colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setModal(true);
}

// Two 1920x1080 screens side by side make a 3840x1080 desktop. A 400x300 dialog is first placed at
// (1720, 390) and overlaps each screen by 60000 pixels. The first screen wins the tie, and the
// clamp moves the dialog to (1520, 390). A dialog larger than the chosen screen goes to that
// screen's top left corner.
QPoint TSorvixDlg::centredPosition(const QSize& size)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return {};
    const QRect desktop = primary->virtualGeometry();
    // Truncating division, as a dialog larger than the desktop gets a negative position.
    QPoint pos(desktop.left() + (desktop.width() - size.width()) / 2,
               desktop.top() + (desktop.height() - size.height()) / 2);
    // Monitors of different sizes can leave that point on no screen: move it into the nearest one.
    QScreen* nearest = nullptr;
    // Starting below zero makes the first screen the choice even when it has no overlap. Among
    // screens without overlap, the one whose centre is nearest wins.
    qint64 best = -1;
    const QRect wanted(pos, size);
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect avail = s->availableGeometry();
        const QRect inter = avail.intersected(wanted);
        const qint64 area = inter.isValid() ? qint64(inter.width()) * inter.height() : 0;
        if (area > best || (area == best && area == 0 && nearest &&
                            (avail.center() - wanted.center()).manhattanLength() <
                                (nearest->availableGeometry().center() - wanted.center()).manhattanLength())) {
            best = area;
            nearest = s;
        }
    }
    if (!nearest) return pos;
    const QRect avail = nearest->availableGeometry();
    if (wanted.width() <= avail.width())
        pos.setX(std::clamp(pos.x(), avail.left(), avail.right() - size.width() + 1));
    else
        pos.setX(avail.left());
    if (wanted.height() <= avail.height())
        pos.setY(std::clamp(pos.y(), avail.top(), avail.bottom() - size.height() + 1));
    else
        pos.setY(avail.top());
    return pos;
}

// Each call replaces the previous key, and a null button only removes it. F1 clicks the button
// only while it is visible and enabled.
void TSorvixDlg::setHelpButton(QAbstractButton* button)
{
    delete helpKey_;
    helpKey_ = nullptr;
    if (!button) return;
    // The dialog's own key: the main window's F1 (its help contents) does not reach a modal dialog.
    helpKey_ = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey_, &QShortcut::activated, button, [button] {
        if (button->isVisible() && button->isEnabled()) button->click();
    });
}

namespace {
// The drivers in order of creation. runModal searches them newest first.
std::vector<TSorvixDlg::ModalDriver*>& modalDrivers()
{
    static std::vector<TSorvixDlg::ModalDriver*> drivers;
    return drivers;
}
}  // namespace

// A driver is registered for as long as it lives: from its construction until its destruction.
TSorvixDlg::ModalDriver::ModalDriver(Takes takes, Act act) : takes_(std::move(takes)), act_(std::move(act))
{
    modalDrivers().push_back(this);
}

TSorvixDlg::ModalDriver::~ModalDriver()
{
    std::vector<ModalDriver*>& drivers = modalDrivers();
    drivers.erase(std::remove(drivers.begin(), drivers.end(), this), drivers.end());
}

// The newest driver that takes this dialog runs it in place of exec. Without such a driver, the
// dialog runs modally as usual.
int TSorvixDlg::runModal()
{
    const std::vector<ModalDriver*>& drivers = modalDrivers();
    const auto driver =
        std::find_if(drivers.rbegin(), drivers.rend(), [this](const ModalDriver* d) { return d->takes_(*this); });
    if (driver == drivers.rend()) return exec();
    // The driver may drive a nested dialog meanwhile, or go; what it does now stays alive.
    const ModalDriver::Act act = (*driver)->act_;
    // The result starts as Rejected, so an act that closes the dialog without accepting it gives
    // Rejected, and an act that calls accept() gives Accepted.
    setResult(QDialog::Rejected);
    show();
    act(*this);
    // An act that leaves the dialog open ends with it hidden and Rejected.
    if (isVisible()) {
        hide();
        setResult(QDialog::Rejected);
    }
    return result();
}

void TSorvixDlg::showEvent(QShowEvent* event)
{
    // The title spacer is added only to a box layout, and only once. On each showing it is resized
    // to the title bar's width minus the margins, and the layout is redone only when that width
    // has changed.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        if (!titleSpace_) {
            titleSpace_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            box->addSpacerItem(titleSpace_);
        }
        const int needed =
            titleBarWidth(windowTitle()) - box->contentsMargins().left() - box->contentsMargins().right();
        if (titleSpace_->sizeHint().width() != needed) {
            titleSpace_->changeSize(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            box->invalidate();
            box->activate();
        }
    }
    // A dialog that can still change size is fixed to its layout's size. One that is already fixed
    // keeps its size.
    if (minimumSize() != maximumSize()) {
        if (layout()) layout()->setSizeConstraint(QLayout::SetFixedSize);
        adjustSize();
    }
    // The frame a window manager adds is known only after the first showing: centred by the
    // dialog's own area, the dialog opens at one place every time.
    setGeometry(QRect(centredPosition(size()), size()));
    // The base class handles the event after the size and position are set.
    QDialog::showEvent(event);
}
