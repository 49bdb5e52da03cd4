// The database definition and connection-string dialogs: the providers Qt SQL offers here, taking
// a string apart into fields and back, and the Edit of IVRDataBase.
#include "editor/dialogs/databasedialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>

#include "ui/prompt.h"
#include "editor/dialogs/editregistry.h"
#include "engine/flow.h"
#include "engine/statements/declarations.h"
#include "engine/texts.h"

namespace {

// Written before the chosen path by btnLinkFileClick, so the connection string becomes a single
// file-name pair and nothing else.
const QString kFileNamePrefix = QStringLiteral("FILE NAME=");

// Keys each field reads, the first one being the one it writes when the string had none.
const char16_t* const kProviderKeys[] = {u"Provider"};
// Reading takes "Data Source" before "Server"; a string with only "Server" keeps that spelling
// when written back, while a string with neither gets "Data Source".
const char16_t* const kDataSourceKeys[] = {u"Data Source", u"Server"};
const char16_t* const kPortKeys[] = {u"Port"};
// As with the data source: "Initial Catalog" wins over "Database", and "Initial Catalog" is
// written when the string had neither.
const char16_t* const kDatabaseKeys[] = {u"Initial Catalog", u"Database"};
const char16_t* const kUserKeys[] = {u"User ID"};
const char16_t* const kPasswordKeys[] = {u"Password"};

// Blanks around the first key are ignored, and so is letter case, so " user id" matches "User ID";
// the second key is compared as it is given.
bool sameKey(const QString& a, QStringView b)
{
    return QStringView(a).trimmed().compare(b, Qt::CaseInsensitive) == 0;
}

// True when the key matches any entry of the table; N comes from the array's size, so each table
// can hold any number of spellings.
template <size_t N> bool isKeyOf(const QString& key, const char16_t* const (&keys)[N])
{
    for (const char16_t* k : keys)
        if (sameKey(key, QStringView(k))) return true;
    return false;
}

// The value of the first of the keys the pairs hold, with the key as it is spelled there.
template <size_t N> QString take(const ConnectionPairs& pairs, const char16_t* const (&keys)[N], QString* spelling)
{
    // The table's order is the precedence: when the pairs hold both "Data Source" and "Server",
    // the value and spelling of "Data Source" are the ones returned.
    for (const char16_t* k : keys) {
        const qsizetype i = connectionstring::indexOf(pairs, QStringView(k));
        if (i < 0) continue;
        *spelling = pairs.at(i).key;
        return pairs.at(i).value;
    }
    *spelling = QString::fromUtf16(keys[0]);
    return QString();
}

// Pairs a Qt SQL driver name with the provider name the list shows and the string holds.
struct Driver {
    const char* driver;
    const char* provider;
};
// The list shows the providers in this order, after SQLite.
const Driver kDrivers[] = {{"QSQLITE", "SQLite"}, {"QPSQL", "PostgreSQL"}, {"QODBC", "ODBC"}};

}  // namespace

// ---- TfrmConnectionString ----

TfrmConnectionString::TfrmConnectionString(QWidget* parent) : TStatementDlg(parent, Buttons::OkCancel)
{
    cmbProvider = new QComboBox(this);
    lblProvider = addField(txt::ConnectionProvider, cmbProvider).label;
    edtDataSource = new QLineEdit(this);
    edtDataSource->setMinimumWidth(260);
    lblDataSource = addField(txt::ConnectionDataSource, edtDataSource).label;
    edtPort = new QLineEdit(this);
    lblPort = addField(txt::ConnectionPort, edtPort).label;
    edtDatabase = new QLineEdit(this);
    lblDatabase = addField(txt::ConnectionDatabase, edtDatabase).label;
    edtUser = new QLineEdit(this);
    lblUser = addField(txt::ConnectionUser, edtUser).label;
    edtPassword = new QLineEdit(this);
    edtPassword->setEchoMode(QLineEdit::Password);
    lblPassword = addField(txt::ConnectionPassword, edtPassword).label;
    edtOptions = new QLineEdit(this);
    lblOptions = addField(txt::ConnectionOptions, edtOptions).label;
    finishLayout();
    setWindowTitle(txt::ConnectionStringCaption);
    setConnectionString(QString());
}

QStringList TfrmConnectionString::installedProviders()
{
    // These are the driver plugins Qt finds at run time.
    const QStringList drivers = QSqlDatabase::drivers();
    QStringList providers;
    // For example, drivers QSQLITE and QODBC give ["SQLite", "ODBC"], and QPSQL alone gives
    // ["PostgreSQL"], to which SQLite is then prepended. Either way SQLite is always at index 0,
    // and connectionString depends on that.
    for (const Driver& d : kDrivers)
        if (drivers.contains(QLatin1String(d.driver))) providers << QLatin1String(d.provider);
    // The run time always takes SQLite when no provider is named.
    if (!providers.contains(QLatin1String("SQLite"))) providers.prepend(QStringLiteral("SQLite"));
    return providers;
}

void TfrmConnectionString::selectProvider(const QString& name)
{
    // The list is rebuilt on every call, so a provider added for an earlier string does not stay
    // in it.
    cmbProvider->clear();
    cmbProvider->addItems(installedProviders());
    // A string without a provider selects index 0, which is always SQLite.
    if (name.isEmpty()) {
        cmbProvider->setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < cmbProvider->count(); ++i)
        if (sameKey(cmbProvider->itemText(i), name)) {
            cmbProvider->setCurrentIndex(i);
            return;
        }
    // A provider of the string that this system lacks (or a versioned name) stays as written.
    cmbProvider->addItem(name);
    cmbProvider->setCurrentIndex(cmbProvider->count() - 1);
}

void TfrmConnectionString::setConnectionString(const QString& text)
{
    ConnectionPairs pairs;
    // An unparsable string, or one holding a "File Name" pair, leaves every field empty. On OK the
    // fields then make a new string, so that file reference is not carried over.
    if (!connectionstring::parse(text, &pairs) || connectionstring::indexOf(pairs, u"File Name") >= 0) pairs.clear();
    // This also stores the Provider key's spelling, which connectionString reuses.
    const QString provider = take(pairs, kProviderKeys, &providerKey_);
    // Records whether the string named a provider at all. A string that named SQLite keeps naming
    // it, even though SQLite sits at index 0.
    namedProvider_ = connectionstring::indexOf(pairs, u"Provider") >= 0;
    selectProvider(provider);
    // Each take also stores its key's spelling in a member, and connectionString writes that
    // spelling back.
    edtDataSource->setText(take(pairs, kDataSourceKeys, &dataSourceKey_));
    edtPort->setText(take(pairs, kPortKeys, &portKey_));
    edtDatabase->setText(take(pairs, kDatabaseKeys, &databaseKey_));
    edtUser->setText(take(pairs, kUserKeys, &userKey_));
    edtPassword->setText(take(pairs, kPasswordKeys, &passwordKey_));
    ConnectionPairs rest;
    // A pair whose key belongs to any field's table stays out of the options, even when its field
    // took another spelling's value.
    for (const ConnectionPair& p : pairs) {
        if (isKeyOf(p.key, kProviderKeys) || isKeyOf(p.key, kDataSourceKeys) || isKeyOf(p.key, kPortKeys) ||
            isKeyOf(p.key, kDatabaseKeys) || isKeyOf(p.key, kUserKeys) || isKeyOf(p.key, kPasswordKeys))
            continue;
        rest.append(p);
    }
    // The unclaimed pairs, e.g. a Timeout pair, appear as one editable string in the options
    // field.
    edtOptions->setText(connectionstring::write(rest));
}

QString TfrmConnectionString::connectionString() const
{
    ConnectionPairs pairs;
    // A blank field writes no pair, so clearing a field removes its key. Values are written
    // trimmed, and keys keep the spelling they were read with.
    auto put = [&pairs](const QString& key, const QString& value) {
        if (value.trimmed().isEmpty()) return;
        ConnectionPair p;
        p.key = key;
        p.value = value.trimmed();
        pairs.append(p);
    };
    // SQLite is what a string without a provider means; such a string stays without one.
    if (namedProvider_ || cmbProvider->currentIndex() != 0) put(providerKey_, cmbProvider->currentText());
    // The field pairs always come in this fixed order, then the options, whatever order the
    // original string had.
    put(dataSourceKey_, edtDataSource->text());
    put(portKey_, edtPort->text());
    put(databaseKey_, edtDatabase->text());
    put(userKey_, edtUser->text());
    put(passwordKey_, edtPassword->text());
    ConnectionPairs options;
    connectionstring::parse(edtOptions->text(), &options);  // checkInput has refused what does not parse
    pairs.append(options);
    return connectionstring::write(pairs);
}

bool TfrmConnectionString::checkInput()
{
    // A blank port is allowed. "0", "70000" and "80a" are refused; the last one fails toInt.
    const QString port = edtPort->text().trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        const int n = port.toInt(&ok);
        if (!ok || n < 1 || n > 65535) {
            refuse(txt::ConnectionPortRange, lblPort, edtPort);
            return false;
        }
    }
    ConnectionPairs options;
    QString why;
    // The reason the parse failed is appended to the message.
    if (!connectionstring::parse(edtOptions->text(), &options, &why)) {
        refuse(txt::ConnectionOptionsPairs + why, lblOptions, edtOptions);
        return false;
    }
    // The options may not hold "File Name" or any field's key. For example, "Server=x" typed here
    // is refused, because connectionString would write it beside the data-source field's own pair.
    for (const ConnectionPair& p : options)
        if (sameKey(p.key, u"File Name") || isKeyOf(p.key, kProviderKeys) || isKeyOf(p.key, kDataSourceKeys) ||
            isKeyOf(p.key, kPortKeys) || isKeyOf(p.key, kDatabaseKeys) || isKeyOf(p.key, kUserKeys) ||
            isKeyOf(p.key, kPasswordKeys)) {
            refuse(txt::ConnectionKeyHasField + p.key, lblOptions, edtOptions);
            return false;
        }
    return true;
}

// The fields are filled from the text before the dialog shows. On Cancel the text is left
// untouched.
bool TfrmConnectionString::Execute(QString& text)
{
    setConnectionString(text);
    prepare(nullptr, windowTitle());
    if (showModal() != QDialog::Accepted) return false;
    text = connectionString();
    return true;
}

// ---- TfrmDataBaseDefine ----

TfrmDataBaseDefine::TfrmDataBaseDefine(QWidget* parent) : TStatementDlg(parent)
{
    edtName = new QLineEdit(this);
    lblName = addField(txt::Name, edtName).label;
    edtConnectionString = new QLineEdit(this);
    edtConnectionString->setMinimumWidth(320);
    lblConnectionString = addField(txt::ConnectionString, edtConnectionString).label;

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    btnConnectionString = new QPushButton(txt::DataBaseString, buttons);
    // With auto-default off, a focused button does not take over Enter, so Enter still goes to the
    // dialog's default button.
    btnConnectionString->setAutoDefault(false);
    btnLinkFile = new QPushButton(txt::DataBaseFile, buttons);
    btnLinkFile->setAutoDefault(false);
    row->addWidget(btnConnectionString);
    row->addWidget(btnLinkFile);
    addRow(buttons, {btnConnectionString, btnLinkFile});

    cmbCommandType = new QComboBox(this);
    // This dialog offers every command type, while the command statement's dialog offers only the
    // first four.
    cmbCommandType->addItems(txt::CommandTypeNames);
    lblCommandType = addField(txt::CommandType, cmbCommandType).label;
    edtCommandText = new QLineEdit(this);
    lblCommandText = addField(txt::CommandText, edtCommandText).label;
    addNoteField(txt::Note);
    finishLayout();
    setHelpTopic(DataDefine, QStringLiteral("IVRDataBase.htm"));

    connect(btnConnectionString, &QPushButton::clicked, this, &TfrmDataBaseDefine::btnConnectionStringClick);
    connect(btnLinkFile, &QPushButton::clicked, this, &TfrmDataBaseDefine::btnLinkFileClick);
}

bool TfrmDataBaseDefine::Edit(IVRDataBase& statement)
{
    // The statement is held only while the dialog is open, so checkInput can reach its flow for
    // the name check.
    statement_ = &statement;
    edtName->setText(statement.Name);
    edtConnectionString->setText(statement.ConnectionString);
    cmbCommandType->setCurrentIndex(statement.CommandType);
    edtCommandText->setText(statement.CommandText);
    const bool ok = execute(statement);
    statement_ = nullptr;
    if (!ok) return false;
    // The statement is written only after OK; Cancel leaves it as it was.
    statement.Name = edtName->text();
    statement.ConnectionString = edtConnectionString->text();
    // When no row is current, the stored command type is kept.
    if (cmbCommandType->currentIndex() >= 0) statement.CommandType = cmbCommandType->currentIndex();
    statement.CommandText = edtCommandText->text();
    return true;
}

bool TfrmDataBaseDefine::checkInput()
{
    const QString name = edtName->text();
    // Only an empty name is refused; a name of blanks passes.
    if (name.isEmpty()) {
        refuse(txt::NameEmpty, lblName, edtName);
        return false;
    }
    const TIVRFlow* flow = statement_ ? statement_->flow() : nullptr;
    // Without a statement or a flow, the name check for duplicates is skipped.
    if (flow && flow->NameExists(name, 1, statement_)) {
        refuse(txt::DataBaseNameUsed, lblName, edtName);
        return false;
    }
    return true;
}

void TfrmDataBaseDefine::btnConnectionStringClick()
{
    // When the registry holds no connection-string dialog, the button does nothing.
    TfrmConnectionString* frmConnectionString = EditRegistry::dialog<TfrmConnectionString>();
    if (!frmConnectionString) return;
    QString text = edtConnectionString->text();
    // The field changes only on OK, but focus returns to it in either case.
    if (frmConnectionString->Execute(text)) edtConnectionString->setText(text);
    edtConnectionString->setFocus(Qt::OtherFocusReason);
}

void TfrmDataBaseDefine::btnLinkFileClick()
{
    // The data-link file the string names, whatever the letter case of its key, as the run
    // time finds it.
    QString initial;
    ConnectionPairs pairs;
    if (connectionstring::parse(edtConnectionString->text(), &pairs))
        initial = connectionstring::value(pairs, u"File Name");
    const QString file =
        Prompt::instance().openFileName(this, txt::DataLinkFileTitle, initial, txt::DataLinkFileFilter);
    // A cancelled prompt leaves the connection string unchanged.
    if (file.isEmpty()) return;
    // Quoted where the path would otherwise end the pair (a ';', blanks at an end).
    edtConnectionString->setText(kFileNamePrefix + connectionstring::quoteValue(file));
}

// ---- installation ----

void installDataBaseDialogs()
{
    // The definition dialog is created first, because the connection-string dialog is parented to
    // it.
    auto* define = EditRegistry::create<TfrmDataBaseDefine>();
    // Opened from the definition dialog, over it.
    EditRegistry::adopt(new TfrmConnectionString(define));
    EditRegistry::registerEditOf<IVRDataBase>(EditRegistry::editWith(define));
}
