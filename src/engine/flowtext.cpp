// The flow's text printout (Save Flow Text): the tree drawn with "|--" and "x--" lines, one node
// caption a line.
#include "engine/flow.h"
#include "engine/flowfile.h"
#include "engine/texts.h"
#include "platform/codepage.h"

namespace flowfile {

// Each node takes two lines: a bare "|" joining it to the line above, then its marker and caption.
// The marker is "x--" for any node with children, "|--" for a leaf with a later sibling, and "---"
// for the last leaf.
void WriteFlowText(const FlowNode* node, const QString& prefix, QString& out)
{
    const QLatin1String lineEnd("\r\n");
    out += prefix;
    out += QLatin1Char('|');
    out += lineEnd;
    out += prefix;
    if (node->hasChildren())
        out += QLatin1String("x--");
    else if (node->nextSibling())
        out += QLatin1String("|--");
    else
        out += QLatin1String("---");
    out += node->text();
    out += lineEnd;
    // Children sit four columns further in; while this node has a later sibling that column keeps
    // a "|" so the line runs on down to it.
    const QString childPrefix = prefix + (node->nextSibling() ? QLatin1String("|   ") : QLatin1String("    "));
    for (const FlowNode* c = node->firstChild(); c; c = c->nextSibling()) WriteFlowText(c, childPrefix, out);
}

QString flowText(const TIVRFlow& flow)
{
    QString out;
    // Top-level nodes start with an empty prefix, so their lines begin at column zero.
    for (const FlowNode* n = flow.tree().first(); n; n = n->nextSibling()) WriteFlowText(n, QString(), out);
    return out;
}

}  // namespace flowfile

bool TIVRFlow::SaveFlowText(const QString& fileName, QString* error)
{
    QString message;
    const bool saved = flowfile::saveBytes(fileName, CodePage::encodeKeepingBytes(flowfile::flowText(*this)), &message);
    // On failure *error holds the SaveFlowTextError text, a CR LF, then saveBytes' reason; on
    // success it is emptied.
    if (error) *error = saved ? QString() : txt::SaveFlowTextError + QStringLiteral("\r\n") + message;
    return saved;
}
