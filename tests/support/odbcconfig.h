// A private ODBC driver and data source configuration, installed as a test environment, for the
// tests that reach SQLite through ODBC.
#pragma once

// A private ODBC configuration for the tests that reach SQLite files through data source names.
// The driver manager finds its drivers in ODBCSYSINI/odbcinst.ini: there the system's drivers
// stand beside "Lite", the SQLite driver registered under a name that does not say what it is.
// It finds the data sources in ODBCINI, a file the tests add to. The driver manager reads
// ODBCSYSINI once, at its first use in the process, so the configuration is put in place by a
// test environment, before the first test runs.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace odbcconfig {

// The name of the SQLite driver in the private configuration.
inline constexpr const char* DriverName = "Lite";

inline QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

inline QString dataSourceFile()
{
    return folder().filePath(QStringLiteral("odbc.ini"));
}

// The system's driver registrations, as the driver manager found them before ODBCSYSINI was set.
inline QByteArray systemDrivers()
{
    QFile file(QStringLiteral("/etc/odbcinst.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The library the system registers for the SQLite 3 driver, or empty.
inline QByteArray sqliteLibrary()
{
    bool inSection = false;
    for (QByteArray line : systemDrivers().split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inSection = line == "[SQLite3]";
        } else if (inSection && line.startsWith("Driver")) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0 && line.left(eq).trimmed() == "Driver") return line.mid(eq + 1).trimmed();
        }
    }
    return {};
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!folder().isValid()) return;
        QFile drivers(folder().filePath(QStringLiteral("odbcinst.ini")));
        if (!drivers.open(QIODevice::WriteOnly)) return;
        drivers.write(systemDrivers());
        if (const QByteArray library = sqliteLibrary(); !library.isEmpty())
            drivers.write("\n[" + QByteArray(DriverName) + "]\nDriver=" + library + "\n");
        drivers.close();
        QFile sources(dataSourceFile());
        if (!sources.open(QIODevice::WriteOnly)) return;
        sources.close();
        qputenv("ODBCSYSINI", folder().path().toLocal8Bit());
        qputenv("ODBCINI", dataSourceFile().toLocal8Bit());
    }
};

// Registers the environment once per test program; call it at namespace scope.
inline bool install()
{
    static const bool installed = (::testing::AddGlobalTestEnvironment(new Environment), true);
    return installed;
}

// Adds the data source `name` on the SQLite file `database`, through the driver as "Lite"
// names it, with more `key=value` lines after it. False when it cannot be written.
inline bool addDataSource(const QString& name, const QString& database, const QString& more = QString())
{
    QFile sources(dataSourceFile());
    if (!sources.open(QIODevice::Append)) return false;
    const QString section =
        QStringLiteral("\n[%1]\nDriver=%2\nDatabase=%3\n%4").arg(name, QLatin1String(DriverName), database, more);
    return sources.write(section.toUtf8()) > 0;
}

// A data source name not given before in this test program: `stem` and a number.
inline QString newDataSourceName(const QString& stem)
{
    static int n = 0;
    return stem + QString::number(++n);
}

}  // namespace odbcconfig
