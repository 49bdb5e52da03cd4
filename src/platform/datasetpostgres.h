// The PostgreSQL path of the data sets: the client library's calls, values sent as typed or
// untyped parameters or written in as literals, and each error on one line.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <libpq-fe.h>

#include "platform/clientlibrary.h"

namespace datasetinternal {

// The client library's functions, looked up once.
struct PgApi {
    decltype(&PQsendQueryParams) sendQueryParams = nullptr;
    decltype(&PQconsumeInput) consumeInput = nullptr;
    decltype(&PQisBusy) isBusy = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQsocket) socket = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQnfields) nfields = nullptr;
    decltype(&PQfname) fname = nullptr;
    decltype(&PQftype) ftype = nullptr;
    decltype(&PQgetisnull) getisnull = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQgetlength) getlength = nullptr;
    decltype(&PQcmdTuples) cmdTuples = nullptr;
    decltype(&PQunescapeBytea) unescapeBytea = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQcancel) cancel = nullptr;
    decltype(&PQescapeLiteral) escapeLiteral = nullptr;
    decltype(&PQparameterStatus) parameterStatus = nullptr;
    decltype(&PQtransactionStatus) transactionStatus = nullptr;
    bool complete = false;

    static const PgApi& get()
    {
        static const PgApi api = [] {
            PgApi a;
            const char* lib = clientlibrary::PostgreSQL;
            a.sendQueryParams = SORVIX_CLIENT_FUNCTION(lib, PQsendQueryParams);
            a.consumeInput = SORVIX_CLIENT_FUNCTION(lib, PQconsumeInput);
            a.isBusy = SORVIX_CLIENT_FUNCTION(lib, PQisBusy);
            a.getResult = SORVIX_CLIENT_FUNCTION(lib, PQgetResult);
            a.socket = SORVIX_CLIENT_FUNCTION(lib, PQsocket);
            a.resultStatus = SORVIX_CLIENT_FUNCTION(lib, PQresultStatus);
            a.resultErrorMessage = SORVIX_CLIENT_FUNCTION(lib, PQresultErrorMessage);
            a.resultErrorField = SORVIX_CLIENT_FUNCTION(lib, PQresultErrorField);
            a.clear = SORVIX_CLIENT_FUNCTION(lib, PQclear);
            a.ntuples = SORVIX_CLIENT_FUNCTION(lib, PQntuples);
            a.nfields = SORVIX_CLIENT_FUNCTION(lib, PQnfields);
            a.fname = SORVIX_CLIENT_FUNCTION(lib, PQfname);
            a.ftype = SORVIX_CLIENT_FUNCTION(lib, PQftype);
            a.getisnull = SORVIX_CLIENT_FUNCTION(lib, PQgetisnull);
            a.getvalue = SORVIX_CLIENT_FUNCTION(lib, PQgetvalue);
            a.getlength = SORVIX_CLIENT_FUNCTION(lib, PQgetlength);
            a.cmdTuples = SORVIX_CLIENT_FUNCTION(lib, PQcmdTuples);
            a.unescapeBytea = SORVIX_CLIENT_FUNCTION(lib, PQunescapeBytea);
            a.freemem = SORVIX_CLIENT_FUNCTION(lib, PQfreemem);
            a.errorMessage = SORVIX_CLIENT_FUNCTION(lib, PQerrorMessage);
            a.status = SORVIX_CLIENT_FUNCTION(lib, PQstatus);
            a.cancel = SORVIX_CLIENT_FUNCTION(lib, PQcancel);
            a.escapeLiteral = SORVIX_CLIENT_FUNCTION(lib, PQescapeLiteral);
            a.parameterStatus = SORVIX_CLIENT_FUNCTION(lib, PQparameterStatus);
            a.transactionStatus = SORVIX_CLIENT_FUNCTION(lib, PQtransactionStatus);
            a.complete = a.sendQueryParams && a.consumeInput && a.isBusy && a.getResult && a.socket && a.resultStatus &&
                         a.resultErrorMessage && a.resultErrorField && a.clear && a.ntuples && a.nfields && a.fname &&
                         a.ftype && a.getisnull && a.getvalue && a.getlength && a.cmdTuples && a.unescapeBytea &&
                         a.freemem && a.errorMessage && a.status && a.cancel && a.escapeLiteral && a.parameterStatus &&
                         a.transactionStatus;
            return a;
        }();
        return api;
    }
};

// The client library's connection under a Qt connection to PostgreSQL, or nullptr.
PGconn* postgresHandle(const QSqlDatabase& db);
// Text on one line.
QString oneLine(const QString& text);
// Whether a statement of that keyword takes parameters on the server.
bool postgresTakesParameters(const QString& keyword);
// A value as a literal escaped for the live connection.
bool postgresLiteral(PGconn* connection, const QVariant& v, QString* out, QString* error);
// A notice processor that drops the server's notices.
void dropNotice(void*, const char*);
// A parameter's name as it stands in a call.
QString postgresName(const QString& name);

}  // namespace datasetinternal
