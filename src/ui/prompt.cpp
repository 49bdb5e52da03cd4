// QtPrompt, the real message boxes and file dialogs, with file lists shown in the program's
// language.
#include "ui/prompt.h"

#include "ui/sorvixform.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>

namespace {
// The prompt a test installed, not owned. While it is null, instance() falls back to the Qt
// prompt.
Prompt* g_prompt = nullptr;
}

// Gives the installed prompt when there is one, else a QtPrompt built on the first call and kept
// until the process ends.
Prompt& Prompt::instance()
{
    static QtPrompt qtPrompt;
    return g_prompt ? *g_prompt : qtPrompt;
}

void Prompt::setInstance(Prompt* prompt)
{
    g_prompt = prompt;
}

// Takes the parts in pairs of name and patterns. "Text (*.txt)|*.txt|All Files (*.*)|*.*" becomes
// "Text (*.txt);;All Files (*)". A name without parentheses gets its patterns added:
// "Images|*.png;*.jpg" becomes "Images (*.png *.jpg)". A last name without patterns is dropped,
// and an empty filter gives an empty string.
QString Prompt::qtFilter(const QString& windowsFilter)
{
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        name.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
        if (!name.contains(QLatin1Char('('))) name += QStringLiteral(" (") + patterns.split(';').join(' ') + ')';
        filters << name;
    }
    return filters.join(QStringLiteral(";;"));
}

std::unique_ptr<QMessageBox> QtPrompt::messageBox(QWidget* parent, const QString& text, const QString& caption,
                                                  Kind kind, Buttons buttons)
{
    // Built and returned unrun, so message() runs it and tests can look at it first.
    auto owned = std::make_unique<QMessageBox>(parent);
    QMessageBox& box = *owned;
    // A box without a caption of its own carries the program's title, as the others do.
    const QString title = caption.isEmpty() ? ProductTitle : caption;
    box.setWindowTitle(title);
    // Texts written with CR LF line ends show one break per line.
    box.setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    switch (kind) {
    case Kind::Information: box.setIcon(QMessageBox::Information); break;
    case Kind::Warning: box.setIcon(QMessageBox::Warning); break;
    case Kind::Error: box.setIcon(QMessageBox::Critical); break;
    case Kind::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    }
    // A message box is as wide as its text: widen it where its caption needs more, so the title
    // bar never cuts it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleBarWidth(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return owned;
}

// Maps Qt's button codes onto Prompt's Button values. Cancel, and a box closed without a button,
// give Cancel.
int QtPrompt::message(QWidget* parent, const QString& text, const QString& caption, Kind kind, Buttons buttons)
{
    const auto box = messageBox(parent, text, caption, kind, buttons);
    switch (box->exec()) {
    case QMessageBox::Ok: return Ok;
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    default: return Cancel;
    }
}

namespace {

// Qt's file list writes its sizes and dates in the system's locale; this writes them in the program's.
class FileColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base fills the option first. This delegate serves only the size and date columns, so any
    // column but size is the date. An empty text (a folder's size, no file model, no valid date)
    // leaves Qt's own text in place.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString text =
            index.column() == kSizeColumn ? QtPrompt::fileSizeText(index) : QtPrompt::fileDateText(index);
        if (!text.isEmpty()) option->text = text;
    }

public:
    // The detail view's columns; the list view shows names only.
    static constexpr int kSizeColumn = 1;
    // The type column only gets a resize mode. Its words come from the installed translations.
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;
};

// Finds the widgets of Qt's own dialog by object name, and skips each step whose widget is not
// there. The size is capped at nine tenths of the screen's free area: on a screen with 800x560
// free, the dialog is 720x500.
void showFilesInProgramLanguage(QFileDialog& dialog)
{
    // Wide enough for the names, sizes, types and dates as written here.
    if (const QScreen* screen = dialog.screen())
        dialog.resize(QSize(820, 500).boundedTo(screen->availableGeometry().size() * 9 / 10));
    // The places beside the list wide enough for their names ("Computer").
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")); splitter && splitter->count() == 2)
        splitter->setSizes({150, dialog.width() - 150});
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details) return;
    // One delegate, owned by the view, serves both columns and tells them apart by the index's
    // column.
    auto* delegate = new FileColumnDelegate(details);
    details->setItemDelegateForColumn(FileColumnDelegate::kSizeColumn, delegate);
    details->setItemDelegateForColumn(FileColumnDelegate::kDateColumn, delegate);
    QHeaderView* header = details->header();
    // The name column takes the slack and the others fit their contents, so the last section must
    // not stretch as well.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column :
         {FileColumnDelegate::kSizeColumn, FileColumnDelegate::kTypeColumn, FileColumnDelegate::kDateColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// The file system model behind a file dialog's index, and the index in it.
const QFileSystemModel* fileModelOf(const QModelIndex& index, QModelIndex* source)
{
    *source = index;
    // Maps the index down through each proxy model, however many there are, to the model at the
    // bottom. The result is null unless that model is a QFileSystemModel and the mapped index is
    // valid.
    const QAbstractItemModel* model = index.model();
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        *source = proxy->mapToSource(*source);
        model = proxy->sourceModel();
    }
    const auto* files = qobject_cast<const QFileSystemModel*>(model);
    return files && source->isValid() ? files : nullptr;
}

}  // namespace

QString QtPrompt::fileDateText(const QModelIndex& index)
{
    QModelIndex source;
    const QFileSystemModel* files = fileModelOf(index, &source);
    if (!files) return {};
    const QDateTime modified = files->lastModified(source);
    // QLocale() is the default locale set by useInterfaceLocale, so the short date follows the
    // program's language.
    return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
}

QString QtPrompt::fileSizeText(const QModelIndex& index)
{
    QModelIndex source;
    const QFileSystemModel* files = fileModelOf(index, &source);
    // A folder shows no size.
    if (!files || files->isDir(source)) return {};
    // Written in the default locale, like the date.
    return QLocale().formattedDataSize(files->size(source));
}

namespace {

// Runs the dialog; the file chosen, or nothing when it was cancelled.
QString chosenFile(QFileDialog& dialog)
{
    // An accepted dialog with nothing selected also gives an empty name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// Qt's own open dialog, taking the names `mode` allows.
std::unique_ptr<QFileDialog> openDialogFor(QWidget* parent, const QString& caption, const QString& dir,
                                           const QString& filter, QFileDialog::FileMode mode)
{
    auto dialog = std::make_unique<QFileDialog>(parent, caption, dir, filter);
    // Qt's own dialog, so showFilesInProgramLanguage finds the widgets it changes.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    showFilesInProgramLanguage(*dialog);
    return dialog;
}

}  // namespace

std::unique_ptr<QFileDialog> QtPrompt::openDialog(QWidget* parent, const QString& caption, const QString& dir,
                                                  const QString& filter)
{
    // Only a file that exists can be accepted.
    return openDialogFor(parent, caption, dir, filter, QFileDialog::ExistingFile);
}

QString QtPrompt::openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    const auto dialog = openDialog(parent, caption, dir, filter);
    return chosenFile(*dialog);
}

namespace {

// A save dialog that hears the caller's refusal before Qt's own question about replacing a file.
class RefusingFileDialog : public QFileDialog {
public:
    RefusingFileDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                       Prompt::RefuseName refuse)
        : QFileDialog(parent, caption, dir, filter), refuse_(std::move(refuse))
    {
    }

    void accept() override
    {
        // Only the first selected name is checked. A folder goes to Qt's accept untouched, and the
        // dialog deals with it there.
        const QStringList files = selectedFiles();
        if (refuse_ && !files.isEmpty() && !QFileInfo(files.first()).isDir()) {
            const QString why = refuse_(files.first());
            if (!why.isEmpty()) {
                // Shown through the installed prompt, so a test's prompt answers it. Returning
                // without calling accept keeps the dialog open for another name.
                Prompt::instance().message(this, why, ProductTitle, Prompt::Kind::Error, Prompt::Buttons::Ok);
                return;
            }
        }
        // Only a name that passed the check reaches Qt, which may then ask about replacing the
        // file.
        QFileDialog::accept();
    }

private:
    Prompt::RefuseName refuse_;
};

}  // namespace

std::unique_ptr<QFileDialog> QtPrompt::saveDialog(QWidget* parent, const QString& caption, const QString& dir,
                                                  const QString& filter, const QString& defaultSuffix,
                                                  const RefuseName& refuse)
{
    // The refusal is copied into the dialog. When it is empty, accept skips the check.
    auto dialog = std::make_unique<RefusingFileDialog>(parent, caption, dir, filter, refuse);
    // Qt's own dialog: a native one would ask about replacing before the refusal is heard.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Qt adds this suffix to a typed name that has none.
    dialog->setDefaultSuffix(defaultSuffix);
    showFilesInProgramLanguage(*dialog);
    return dialog;
}

QString QtPrompt::saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                               const QString& defaultSuffix, const RefuseName& refuse)
{
    const auto dialog = saveDialog(parent, caption, dir, filter, defaultSuffix, refuse);
    return chosenFile(*dialog);
}

std::unique_ptr<QFileDialog> QtPrompt::newOrOpenDialog(QWidget* parent, const QString& caption, const QString& dir,
                                                       const QString& filter)
{
    // In open mode with any file allowed, a name that does not exist is taken and nothing asks
    // about replacing.
    return openDialogFor(parent, caption, dir, filter, QFileDialog::AnyFile);
}

QString QtPrompt::newOrOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    const auto dialog = newOrOpenDialog(parent, caption, dir, filter);
    return chosenFile(*dialog);
}

void QtPrompt::beep()
{
    QApplication::beep();
}

bool QtPrompt::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
