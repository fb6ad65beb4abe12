#include "ServerDatabase.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

namespace {

// The URI with another database: the path after the hosts, up to the parameters.
std::string withDatabase(const std::string &uri, const std::string &database)
{
    const std::size_t hosts = uri.find("://") + 3;
    const std::size_t path = uri.find('/', hosts);
    const std::size_t query = uri.find('?', hosts);
    if (path == std::string::npos || (query != std::string::npos && path > query))
        return uri.substr(0, query) + "/" + database + (query == std::string::npos ? "" : uri.substr(query));
    return uri.substr(0, path + 1) + database + (query == std::string::npos ? "" : uri.substr(query));
}

// Runs SQL; false (and a test failure) when it fails. `value` gets the first value
// of the result, "<NULL>" for null or none.
bool run(const std::string &uri, const std::string &sql, std::string *value = nullptr)
{
    PGconn *conn = PQconnectdb(uri.c_str());
    bool done = false;
    if (value)
        *value = "<NULL>";
    if (PQstatus(conn) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot reach the test server: " << PQerrorMessage(conn);
    } else {
        PGresult *result = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
        else
            done = true;
        if (done && value && PQntuples(result) > 0 && PQnfields(result) > 0 && !PQgetisnull(result, 0, 0))
            *value = PQgetvalue(result, 0, 0);
        PQclear(result);
    }
    PQfinish(conn);
    return done;
}

} // namespace

ServerDatabase::ServerDatabase(const std::string &options)
{
    const char *owner = std::getenv("ZEPLO_TEST_PG");
    const char *reader = std::getenv("ZEPLO_TEST_PG_READONLY");
    if (!owner || !*owner || !reader || !*reader) {
        ADD_FAILURE() << "ZEPLO_TEST_PG and ZEPLO_TEST_PG_READONLY are not set, so this test has no "
                         "PostgreSQL server. scripts/test starts one; by hand: scripts/pg-server start DIR, "
                         "then export ZEPLO_TEST_PG=$(cat DIR/uri) ZEPLO_TEST_PG_READONLY=$(cat DIR/uri-readonly)";
        return;
    }
    static std::atomic<int> serial{0};
    const std::string name = "zeplo_t" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    if (!run(owner, "CREATE DATABASE " + name + " " + options))
        return;
    name_ = name;
    uri_ = withDatabase(owner, name);
    readOnlyUri_ = withDatabase(reader, name);
}

ServerDatabase::~ServerDatabase()
{
    if (ok())
        run(std::getenv("ZEPLO_TEST_PG"), "DROP DATABASE " + name_ + " WITH (FORCE)");
}

std::string ServerDatabase::tlsUri() const
{
    const char *tls = std::getenv("ZEPLO_TEST_PG_TLS");
    if (!tls || !*tls) {
        ADD_FAILURE() << "ZEPLO_TEST_PG_TLS is not set: scripts/test sets it to DIR/uri-tls of its server";
        return std::string();
    }
    return withDatabase(tls, name_);
}

namespace {
// postgresql://ROLE:PASSWORD@... from ZEPLO_TEST_PG_LOGIN, split at the password.
std::pair<std::string, std::string> loginParts()
{
    const char *login = std::getenv("ZEPLO_TEST_PG_LOGIN");
    if (!login || !*login) {
        ADD_FAILURE() << "ZEPLO_TEST_PG_LOGIN is not set: scripts/test sets it to DIR/uri-login of its server";
        return {};
    }
    const std::string uri = login;
    const std::size_t colon = uri.find(':', uri.find("://") + 3);
    const std::size_t at = uri.find('@', colon);
    return {uri.substr(0, colon) + uri.substr(at), uri.substr(colon + 1, at - colon - 1)};
}
} // namespace

std::string ServerDatabase::loginUri() const
{
    const std::string uri = loginParts().first;
    return uri.empty() ? uri : withDatabase(uri, name_);
}

std::string ServerDatabase::loginPassword() const { return loginParts().second; }

std::string ServerDatabase::scalar(const std::string &sql) const
{
    std::string value;
    run(uri_, sql, &value);
    return value;
}
