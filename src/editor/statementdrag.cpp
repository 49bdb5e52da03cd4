// Building and reading the statement drag data, and the drag runner that tests replace.
#include "editor/statementdrag.h"

#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>

#include "engine/statement.h"

namespace {
// The runner that run uses instead of QDrag while it is non-empty; setRunner replaces it, and an
// empty one brings QDrag back.
StatementDrag::Runner g_runner;

// The payload starts with one of these prefixes, "class:" plus a class name for the palette and
// "node:" plus a flow id for a tree, so sourceOf can tell them apart.
const QString palettePrefix = QStringLiteral("class:");
const QString treePrefix = QStringLiteral("node:");

// A flow is named by this process and its address: the address is only compared, never used.
QString flowId(const TIVRFlow* flow)
{
    // The process id keeps equal addresses in two editor processes apart: process 1234 and address
    // 0x7f00 give "1234:7f00".
    return QString::number(QCoreApplication::applicationPid()) + QLatin1Char(':') + QString::number(quintptr(flow), 16);
}

QString payload(const QMimeData* data)
{
    // Empty for null data or data without our format; such text starts with neither prefix, so
    // sourceOf gives other.
    return data ? QString::fromUtf8(data->data(QLatin1String(StatementDrag::mimeType))) : QString();
}
}  // namespace

namespace StatementDrag {

QMimeData* paletteData(const ClassInfo* statementClass)
{
    auto* data = new QMimeData;
    // The class must be non-null, since its name is read here.
    data->setData(QLatin1String(mimeType), (palettePrefix + QLatin1String(statementClass->className)).toUtf8());
    return data;
}

QMimeData* treeData(const TIVRFlow* flow)
{
    auto* data = new QMimeData;
    data->setData(QLatin1String(mimeType), (treePrefix + flowId(flow)).toUtf8());
    return data;
}

bool isStatementData(const QMimeData* data)
{
    return data && data->hasFormat(QLatin1String(mimeType));
}

DragSource sourceOf(const QMimeData* data, const TIVRFlow* target)
{
    const QString text = payload(data);
    if (text.startsWith(palettePrefix)) {
        // An unknown class name after the prefix gives other, not a palette source.
        if (const ClassInfo* c = ClassRegistry::find(QStringView(text).mid(palettePrefix.size())))
            return DragSource::palette(c);
        return DragSource::other();
    }
    // Tree data counts only when its id names the target flow; another flow's tree, or a null
    // target, gives other.
    if (text.startsWith(treePrefix) && target && text.mid(treePrefix.size()) == flowId(target))
        return DragSource::treeOf(target);
    return DragSource::other();
}

void setRunner(Runner runner)
{
    g_runner = std::move(runner);
}

void run(QWidget* source, QMimeData* data, const QPixmap& pixmap)
{
    if (g_runner) {
        // The data is deleted when the runner returns, so a runner must not keep it; the pixmap is
        // not used on this path.
        g_runner(source, data);
        delete data;
        return;
    }
    // The drag takes the data and is parented to the source widget; exec blocks until the drop
    // ends, with move as the default action.
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    if (!pixmap.isNull()) drag->setPixmap(pixmap);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

}  // namespace StatementDrag
