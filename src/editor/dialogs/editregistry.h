// The editor's registry of statement Edit functions, which opens each kind's property dialog, and
// the one installer that creates every dialog.
#pragma once

#include <QPointer>
#include <functional>
#include <typeinfo>
#include <utility>
#include <vector>

class QWidget;
class TIVRBase;
struct ClassInfo;

// The editor's registry behind the statements' Edit: each statement class maps to the Edit of its
// property dialog. Installed once at start-up (installStatementDialogs), which also makes it the
// engine's edit handler; a class without an entry is not edited (false).
namespace EditRegistry {

using EditFunction = std::function<bool(TIVRBase& statement)>;

// Registers the Edit of a statement class; an empty function removes it.
void registerEdit(const ClassInfo* statementClass, EditFunction edit);
bool hasEdit(const ClassInfo* statementClass);
// The engine's edit handler: the class's registered Edit, false without one.
bool edit(TIVRBase& statement);

// The Edit of a class, given the statement as its own class.
template <class Statement, class F> void registerEditOf(F f)
{
    registerEdit(&Statement::info, [f = std::move(f)](TIVRBase& s) { return f(static_cast<Statement&>(s)); });
}

// The window that owns the dialogs (null when the registry owns them itself).
QWidget* owner();
// Keeps a dialog that an installer created; it is freed by uninstallStatementDialogs or with
// the owner window.
void adopt(QWidget* dialog);
// The kept dialogs still alive, in the order they were created.
std::vector<QWidget*> dialogs();

// The kept dialog of exactly this class; null before installation and once it is freed.
template <class Dialog> Dialog* dialog()
{
    for (QWidget* d : dialogs())
        if (typeid(*d) == typeid(Dialog)) return static_cast<Dialog*>(d);
    return nullptr;
}

// Creates a dialog of the class, owned by owner() (the last constructor argument), and keeps it.
template <class Dialog, class... Args> Dialog* create(Args&&... args)
{
    auto* d = new Dialog(std::forward<Args>(args)..., owner());
    adopt(d);
    return d;
}

// The Edit that opens the dialog on the statement; false once the dialog is freed.
template <class Dialog> auto editWith(Dialog* dialog)
{
    return [d = QPointer<Dialog>(dialog)](auto& statement) { return d && d->Edit(statement); };
}

}  // namespace EditRegistry

// Creates every statement property dialog once, owned by `owner` (the main window) when given,
// registers each statement class's Edit and installs the engine's edit handler. The dialogs then
// live for the program's run; a second call does nothing.
void installStatementDialogs(QWidget* owner = nullptr);
// Removes every registration and frees the dialogs.
void uninstallStatementDialogs();
bool statementDialogsInstalled();
