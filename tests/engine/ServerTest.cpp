// What only the server has: roles that may only read, connections that are
// lost or never made, and the translation of the program's SQL for it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "ErrorOf.h"
#include "ServerDatabase.h"
#include "TempCatalogue.h"
#include "engine/CatalogueSchema.h"
#include "engine/Field.h"
#include "engine/FileSystem.h"
#include "engine/PgConnection.h"
#include "engine/PgDialect.h"
#include "engine/PgEngine.h"
#include "engine/PgMessages.h"
#include "engine/ResultSet.h"
#include "engine/ServerUri.h"

using namespace zeplo;

namespace {


void openBase(ResultSet &query)
{
    query.setRequestLive(true);
    query.setSql({TempCatalogue::kBaseQuery, QString(), QString()});
    query.open();
}

} // namespace

TEST(ServerDialect, LiteralsBecomeNumberedParametersAndLikeFoldsCaseByTheCzechCollation)
{
    const TranslatedSql t = pg::translate(QStringLiteral("select * from zeplo\nwhere (nazev like\"%a'$1%\") "
                                                         "and x = 'like' and autor not like \"b\""));
    EXPECT_EQ(t.params, (QStringList{QStringLiteral("%a'$1%"), QStringLiteral("b")}));
    EXPECT_EQ(t.sql.simplified(),
              QStringLiteral("select * from zeplo where (lower(CAST(nazev AS text) COLLATE \"cs-CZ-x-icu\") LIKE "
                             "lower(CAST($1 AS text) COLLATE \"cs-CZ-x-icu\") ESCAPE '' ) and x = 'like' and "
                             "lower(CAST(autor AS text) COLLATE \"cs-CZ-x-icu\") not LIKE "
                             "lower(CAST($2 AS text) COLLATE \"cs-CZ-x-icu\") ESCAPE ''"));
    const TranslatedSql only = pg::renumbered(QStringLiteral("a = $2 or b = $2 or c = '$1'"), t.params);
    EXPECT_EQ(only.sql, QStringLiteral("a = $1 or b = $1 or c = '$1'"));
    EXPECT_EQ(only.params, QStringList{QStringLiteral("b")});
}

TEST(ServerDialect, TheCatalogueShowsNoPasswordAndNetworkFileSystemsAreKnownByType)
{
    EXPECT_EQ(PgEngine::displayUri(QStringLiteral("postgresql://ann:s%40cret@db.example:5433/books?sslmode=require")),
              QStringLiteral("postgresql://ann@db.example:5433/books?sslmode=require"));
    EXPECT_EQ(PgEngine::displayUri(QStringLiteral("postgres:///books?host=/run/x&password=secret&user=ann")),
              QStringLiteral("postgres:///books?host=/run/x&user=ann"));
    // A "/" left unencoded in the password, a parameter's name encoded, the key's password.
    EXPECT_EQ(PgEngine::displayUri(QStringLiteral("postgresql://ann:pa/ss@db/books")), QStringLiteral("postgresql://ann@db/books"));
    EXPECT_EQ(PgEngine::displayUri(QStringLiteral("postgresql://db/books?pass%77ord=secret&sslpassword=key&user=ann")),
              QStringLiteral("postgresql://db/books?user=ann"));
    // The parts libpq reads, the password among them, with one of "?" and "@" unencoded.
    using Parameters = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(connectionParameters("postgresql://ann:p?a@ss@db:5433/books?sslmode=require"),
              (Parameters{{"user", "ann"}, {"password", "p?a@ss"}, {"dbname", "books"}, {"host", "db"},
                          {"port", "5433"}, {"sslmode", "require"}}));
    EXPECT_TRUE(connectionParameters("postgresql://db/books?nonsense=1").empty());
    EXPECT_EQ(connectionParameters("postgresql://db/books?application_name="), (Parameters{{"dbname", "books"}, {"host", "db"}}));
    EXPECT_TRUE(connectionParameters("books.db").empty());
    // A password blotted from a message in every form it may take there, escapes in either case;
    // a "%" that begins no escape is only itself. An empty password leaves the message alone.
    EXPECT_EQ(withoutPasswordOf("a: s%4a%4Bret b: sJKret c: s%zzret", "postgresql://ann:s%4a%4Bret@db/books"),
              "a: *** b: *** c: s%zzret");
    EXPECT_EQ(withoutPasswordOf("ann@db", "postgresql://ann:@db/books"), "ann@db");
    // An "@" after which no host list stands, or before which a path begins, is no user's end.
    EXPECT_EQ(withoutPassword("postgresql://ann:pw@db/books?application_name=a@b c"),
              "postgresql://ann@db/books?application_name=a@b c");
    EXPECT_EQ(withoutPassword("postgresql://db/bo:ok@s"), "postgresql://db/bo:ok@s");
    EXPECT_EQ(withoutPassword("books?password=x&user=ann"), "books?user=ann");
    EXPECT_TRUE(PgEngine::isServerUri(QStringLiteral("postgres://db/books")));
    EXPECT_TRUE(PgEngine::isServerUri(QStringLiteral("postgresql:///books")));
    EXPECT_FALSE(PgEngine::isServerUri(QStringLiteral("postgresql.db")));
    EXPECT_TRUE(isNetworkFileSystemType(0x6969));       // NFS
    EXPECT_TRUE(isNetworkFileSystemType(0xff534d42));   // CIFS
    EXPECT_FALSE(isNetworkFileSystemType(0xef53));      // ext4
    EXPECT_FALSE(onNetworkFileSystem(QDir::tempPath()));
}

// A refusal at connecting is told by its code; a failure with no text at all
// still says something, by its status.
TEST(ServerDialect, RefusalsAreToldByTheirCodeAndAFailureWithoutTextByItsStatus)
{
    EXPECT_EQ(pg::problemOfCode(QStringLiteral("28000"), true), ServerProblem::PasswordRefused);
    EXPECT_EQ(pg::problemOfCode(QStringLiteral("28000"), false), ServerProblem::NoPermission);
    EXPECT_EQ(pg::problemOfCode(QStringLiteral("57P03"), false), ServerProblem::Unreachable);   // starting up
    EXPECT_EQ(pg::problemOfCode(QStringLiteral("XX000"), false), ServerProblem::Other);
    EXPECT_EQ(pg::lostText(ServerProblem::Unreachable, QStringLiteral("  why  ")),
              QStringLiteral("The catalogue server cannot be reached; the next command tries again\nwhy"));
    EXPECT_EQ(pg::commandErrorText(nullptr, nullptr), QStringLiteral("PostgreSQL database engine error $0007"));

    // An answer that carries no text says its status; a deadlock is told as the lock it is.
    ServerDatabase server;
    ASSERT_TRUE(server.ok());
    PGconn *conn = PQconnectdb(normalizedUri(server.uri()).c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
    PGresult *bare = PQmakeEmptyPGresult(conn, PGRES_NONFATAL_ERROR);
    EXPECT_EQ(pg::commandErrorText(conn, bare), QStringLiteral("PostgreSQL database engine error $0006"));
    PQclear(bare);
    PGresult *deadlock = PQexec(conn, "do $$ begin raise exception 'waits for itself' using errcode = '40P01'; end $$");
    EXPECT_EQ(pg::commandErrorText(conn, deadlock), Engine::lockedMessage() + QStringLiteral("\nwaits for itself"));
    PQclear(deadlock);
    PQfinish(conn);
}

TEST(Server, ARoleThatMayOnlyReadGetsAResultThatCannotBeModified)
{
    TempCatalogue catalogue(CatalogueEngine::Server);
    catalogue.addBooks(2);
    Engine::setCatalogue(catalogue.readOnlyUri());
    ResultSet query(QStringLiteral("Query1"));
    openBase(query);
    EXPECT_FALSE(query.canModify());
    query.last();
    EXPECT_EQ(query.fieldByName(QStringLiteral("nazev"))->displayText(), QStringLiteral("Kniha 2"));
    EXPECT_EQ(errorOf([&] { query.append(); }), QStringLiteral("Query1: Cannot modify a read-only dataset"));
    EXPECT_EQ(errorOf([&] { query.edit(); }), QStringLiteral("Query1: Cannot modify a read-only dataset"));
    EXPECT_EQ(errorOf([&] { query.deleteRecord(); }), QStringLiteral("Query1: Cannot modify a read-only dataset"));
    EXPECT_EQ(query.state(), DataSetState::Browse);
    EXPECT_EQ(catalogue.count(), 2);
}

TEST(Server, ASessionEndedByTheServerIsMadeAgainAndTheCommandGoesOnWithoutAWord)
{
    TempCatalogue catalogue(CatalogueEngine::Server);
    catalogue.addBooks(1000);
    ResultSet query(QStringLiteral("Query1"));
    openBase(query);
    const auto endSessions = [&] {
        // As an administrator, or a server restarted overnight, would: every session of the catalogue ends.
        catalogue.exec(QStringLiteral("select pg_terminate_backend(pid, 10000) from pg_stat_activity "
                                      "where datname = current_database() and pid <> pg_backend_pid()"));
    };
    // A post: the write is made again on a new session, once.
    query.edit();
    query.fieldByName(QStringLiteral("nazev"))->setAsText(QStringLiteral("Po výpadku"));
    endSessions();
    EXPECT_EQ(errorOf([&] { query.post(); }), QString());
    EXPECT_EQ(query.state(), DataSetState::Browse);
    EXPECT_EQ(catalogue.scalar(QStringLiteral("select nazev from zeplo where id = 1")).toString(), QStringLiteral("Po výpadku"));

    // Reads: the keys not yet read come from where the old statements stopped,
    // and the two ends still meet in one list of every row once.
    endSessions();
    EXPECT_EQ(errorOf([&] { query.last(); }), QString());
    EXPECT_EQ(query.fieldByName(QStringLiteral("nazev"))->displayText(), QStringLiteral("Kniha 1000"));
    endSessions();
    EXPECT_EQ(errorOf([&] { query.first(); query.moveBy(999); }), QString());
    EXPECT_EQ(query.fieldByName(QStringLiteral("nazev"))->displayText(), QStringLiteral("Kniha 1000"));
    EXPECT_EQ(query.recNo(), 1000);
    EXPECT_EQ(query.knownRecordCount(), 1000);
    endSessions();
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(query.recordCount(), 1000); }), QString());

    // An append and a delete, each after the session was ended.
    query.append();
    query.fieldByName(QStringLiteral("nazev"))->setAsText(QStringLiteral("Nová po výpadku"));
    endSessions();
    EXPECT_EQ(errorOf([&] { query.post(); }), QString());
    endSessions();
    EXPECT_EQ(errorOf([&] { query.deleteRecord(); }), QString());
    EXPECT_EQ(catalogue.count(), 1000);
    EXPECT_EQ(catalogue.scalar(QStringLiteral("select count(*) from zeplo where nazev = 'Nová po výpadku'")).toInt(), 0);
}

// A server of the test's own, stopped and started again under a list, as a
// household's server restarted overnight: the next commands simply go on.
TEST(Server, AServerRestartedUnderTheProgramIsSimplyUsedAgain)
{
    QTemporaryDir dir(QStringLiteral("/tmp/zeplo-restart-XXXXXX"));
    const auto server = [&](const char *command) {
        QProcess p;
        p.start(QStringLiteral(ZEPLO_PG_SERVER), {QLatin1String(command), dir.path()});
        EXPECT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const QString uri = server("start");
    struct Stop {
        std::function<void()> stop;
        ~Stop() { stop(); }
    } stop{[&] { server("stop"); }};
    {
        PgConnection owner(uri, PgSessionSettings{"zeplo-test", false, QString()});
        owner.run(PgCommand(schema::createTable(schema::Flavour::Server)));
        owner.run(PgCommand(QStringLiteral("insert into zeplo (nazev) select 'Kniha ' || n from generate_series(1, 300) n")));
    }
    Engine::setCatalogue(uri);
    ResultSet query(QStringLiteral("Query1"));
    openBase(query);
    server("stop");
    server("start");
    EXPECT_EQ(errorOf([&] { query.last(); }), QString());
    EXPECT_EQ(query.fieldByName(QStringLiteral("nazev"))->displayText(), QStringLiteral("Kniha 300"));
    server("stop");
    server("start");
    query.edit();
    query.fieldByName(QStringLiteral("nazev"))->setAsText(QStringLiteral("Po restartu"));
    EXPECT_EQ(errorOf([&] { query.post(); }), QString());
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(query.recordCount(), 300); }), QString());
    Engine::setCatalogue(QString());
}

// A list sorted by what the table has no column for cannot be resumed by
// position: it is read whole, in the server's order, and can still be changed.
TEST(Server, AListSortedByAnExpressionIsReadWholeInTheServersOrderAndCanBeChanged)
{
    TempCatalogue catalogue(CatalogueEngine::Server);
    for (const char *title : {"Pět", "Jedna", "Tři", "Dvanáct"})
        catalogue.addBook(QStringLiteral("Autor"), QString::fromUtf8(title));
    ResultSet query(QStringLiteral("Query1"));
    query.setRequestLive(true);
    query.setSql({TempCatalogue::kBaseQuery, QString(), QStringLiteral("order by length(nazev) desc")});
    query.open();
    Field *title = query.fieldByName(QStringLiteral("nazev"));
    QStringList titles;
    for (; !query.eof(); query.next())
        titles << title->displayText();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Dvanáct"), QStringLiteral("Jedna"), QStringLiteral("Pět"),
                                   QStringLiteral("Tři")}));
    EXPECT_EQ(query.recordCount(), 4);
    query.first();
    query.edit();
    title->setAsText(QStringLiteral("Dvanáctero"));
    query.post();
    EXPECT_EQ(catalogue.scalar(QStringLiteral("select count(*) from zeplo where nazev = 'Dvanáctero'")).toInt(), 1);
}

TEST(Server, AListOpenedWhileAnotherReadsItsKeysSeesWhatWasCommittedSince)
{
    TempCatalogue catalogue(CatalogueEngine::Server);
    catalogue.addBooks(1000);
    ResultSet first(QStringLiteral("Query1")), second(QStringLiteral("Query1"));
    openBase(first);   // its keys are read as far as the first rows: its cursors stay open
    ASSERT_FALSE(first.eof());
    catalogue.addBook(QStringLiteral("Nová Jana"), QStringLiteral("Nová kniha"));
    openBase(second);
    second.last();
    EXPECT_EQ(second.fieldByName(QStringLiteral("nazev"))->displayText(), QStringLiteral("Nová kniha"));
    // The first list's keys are read on by later statements, from where they
    // stood: it takes in the new book too, and every book once, in order.
    first.last();
    const auto ids = [](ResultSet &list) {
        QList<qint64> out;
        for (list.first(); !list.eof(); list.next())
            out << list.fieldByName(QStringLiteral("id"))->asInteger();
        return out;
    };
    QList<qint64> all;
    for (qint64 id = 1; id <= 1001; ++id)
        all << id;
    EXPECT_EQ(ids(first), all);
    EXPECT_EQ(ids(second), all);
}

TEST(Server, AServerThatCannotBeReachedOrRefusesThePasswordIsNamedWithoutThePassword)
{
    TempCatalogue catalogue(CatalogueEngine::Server);
    // A password with every character that ends a part of a URI, typed into it unencoded.
    const QString role = QStringLiteral("zeplo_awkward_%1").arg(QCoreApplication::applicationPid());
    const QString awkward = QStringLiteral("p?a@s#s/w%rd");
    catalogue.exec(QStringLiteral("create role %1 login password '%2'").arg(role, awkward));
    catalogue.exec(QStringLiteral("grant all on zeplo to %1").arg(role));
    const QString server = catalogue.uri().mid(catalogue.uri().indexOf(QLatin1Char('@')) + 1);
    const auto as = [&](const QString &password) {
        return QStringLiteral("postgresql://%1:%2@%3").arg(role, password, server);
    };
    const auto problemOf = [](const QString &uri, QString &error) {
        Engine::setCatalogue(uri);
        ResultSet query(QStringLiteral("Query1"));
        try {
            openBase(query);
        } catch (const PgConnectFailed &e) {
            error = e.message();
            EXPECT_FALSE(query.active());
            return e.problem;
        }
        return ServerProblem::Other;
    };
    QString error;
    problemOf(as(awkward), error);
    EXPECT_EQ(error, QString()) << "the password as typed logs in";
    for (const auto &[uri, problem] :
         {std::pair{as(QStringLiteral("x?y@z#w/v%u")), ServerProblem::PasswordRefused},
          std::pair{QStringLiteral("postgresql://zeplo:notthepassword@/zeplo?host=/nonexistent"), ServerProblem::Unreachable},
          std::pair{QStringLiteral("postgresql://zeplo:not/thepassword@/zeplo?host=/x"), ServerProblem::Unreachable},
          std::pair{QStringLiteral("postgresql:///zeplo?host=/nonexistent&pass%77ord=notthepassword"), ServerProblem::Unreachable},
          std::pair{QStringLiteral("postgresql:///zeplo?host=/nonexistent&sslpassword=notthepassword"), ServerProblem::Unreachable},
          std::pair{QStringLiteral("postgresql://zeplo@nosuchhost.invalid/zeplo"), ServerProblem::UnknownHost},
          std::pair{QStringLiteral("postgresql://%1:%2@/nosuch?%3").arg(role, awkward, server.section(QLatin1Char('?'), 1)),
                    ServerProblem::NoDatabase}}) {
        EXPECT_EQ(problemOf(uri, error), problem) << uri.toStdString() << " " << error.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot connect to the catalogue server postgresql://")))
            << error.toStdString();
        for (const char *secret : {"notthepassword", "thepassword", "\"not\"", "x?y", "z#w", "v%u", "p?a", "s#s", "w%rd"})
            EXPECT_FALSE(error.contains(QLatin1String(secret))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("terminated abnormally"))) << error.toStdString();
    }
    Engine::setCatalogue(catalogue.uri());
    catalogue.exec(QStringLiteral("drop owned by %1").arg(role));
    catalogue.exec(QStringLiteral("drop role %1").arg(role));
}

// A statement that fails inside the transaction of a search (an
// administrator's cancel, the server's time limit, the lock it waits for not
// given in time) leaves no transaction behind: the next command works.
TEST(Server, ACommandThatFailsInsideItsTransactionLeavesTheSessionUsable)
{
    TempCatalogue catalogue(CatalogueEngine::Server);
    catalogue.addBooks(20);
    const int lockWait = Engine::lockWaitMs();
    const QStringList search{TempCatalogue::kBaseQuery, QStringLiteral("where (nazev like\"%Kniha%\")"), QString()};
    const auto cancelWhenWaiting = [&] {
        const QString waiting = QStringLiteral("select count(*) from pg_stat_activity where application_name = 'zeplo' "
                                               "and datname = current_database() and wait_event_type = 'Lock'");
        for (int i = 0; i < 4000 && catalogue.scalar(waiting).toInt() == 0; ++i)
            QThread::msleep(5);
        catalogue.exec(QStringLiteral("select pg_cancel_backend(pid) from pg_stat_activity where application_name = "
                                      "'zeplo' and datname = current_database()"));
    };
    struct Case {
        int lockWaitMs;
        QString uriOptions;
        bool cancel;
        QString error;
    };
    for (const Case &c : {Case{60000, QString(), true, QStringLiteral("canceling statement due to user request")},
                          Case{60000, QStringLiteral("&options=-c%20statement_timeout%3D300"), false,
                               QStringLiteral("canceling statement due to statement timeout")},
                          Case{200, QString(), false, QStringLiteral("The catalogue is locked by another program")}}) {
        Engine::setLockWaitMs(c.lockWaitMs);
        Engine::setCatalogue(catalogue.uri() + c.uriOptions);
        ResultSet query(QStringLiteral("Query1"));
        openBase(query);
        catalogue.lockWriters(true);   // as VACUUM FULL or ALTER TABLE hold it: readers wait too
        std::thread other(c.cancel ? std::function<void()>(cancelWhenWaiting) : [] {});
        const QString error = errorOf([&] {
            query.setSql(search);
            query.open();
        });
        other.join();
        catalogue.unlock();
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        query.setSql(search);
        EXPECT_EQ(errorOf([&] { query.open(); }), QString());
        EXPECT_EQ(query.recordCount(), 20);
        EXPECT_EQ(catalogue.scalar(QStringLiteral("select count(*) from pg_stat_activity where application_name = "
                                                  "'zeplo' and datname = current_database() and state like "
                                                  "'idle in transaction%'"))
                      .toInt(),
                  0);
    }
    Engine::setLockWaitMs(lockWait);
    Engine::setCatalogue(catalogue.uri());
}

TEST(Server, ACertificateThatDoesNotMatchTheServersNameIsRefused)
{
    ServerDatabase database;
    QString uri = QString::fromStdString(database.tlsUri());
    ASSERT_TRUE(uri.contains(QStringLiteral("sslmode=verify-full")));
    uri.replace(QStringLiteral("@localhost:"), QStringLiteral("@127.0.0.1:"));
    Engine::setCatalogue(uri);
    ResultSet query(QStringLiteral("Query1"));
    const QString error = errorOf([&] { openBase(query); });
    EXPECT_TRUE(error.contains(QStringLiteral("does not match host name \"127.0.0.1\""))) << error.toStdString();
    Engine::setCatalogue(QString());
}

// What the catalogue needs of the server, each missing piece named in one
// sentence when the engine connects; the connection is not kept.
TEST(Server, AServerThatCannotHoldTheCatalogueSaysWhatItLacks)
{
    const auto refusal = [](const std::string &uri) {
        Engine::setCatalogue(QString::fromStdString(uri));
        ResultSet query(QStringLiteral("Query1"));
        const QString error = errorOf([&] { openBase(query); });
        Engine::setCatalogue(QString());
        return error;
    };
    const char *schema = "create table zeplo (id integer generated by default as identity primary key, "
                         "autor varchar(40), nazev varchar(60), zanr varchar(20), rok_vydani smallint, popis text, "
                         "vlastnim boolean, precteno boolean, pujceno text)";
    // Latin 2 holds every Czech letter, but the server's Czech collation cannot lower them there.
    for (const char *encoding : {"LATIN1", "LATIN2"}) {
        ServerDatabase other("ENCODING '" + std::string(encoding) + "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
        other.scalar(schema);
        EXPECT_TRUE(refusal(other.uri()).contains(QStringLiteral("is encoded in %1, in which the server cannot search "
                                                                 "and sort Czech text").arg(QLatin1String(encoding))));
    }
    {
        ServerDatabase empty;
        EXPECT_TRUE(refusal(empty.uri()).contains(QStringLiteral("holds no catalogue: it has no table zeplo")));
        // The session is closed; its server process ends a moment later.
        std::string sessions;
        for (int i = 0; i < 1000 && (sessions = empty.scalar("select count(*) from pg_stat_activity where datname = "
                                                             "current_database() and application_name = 'zeplo'"))
                                        != "0";
             ++i)
            QThread::msleep(5);
        EXPECT_EQ(sessions, "0");
        empty.scalar("create table zeplo (id text primary key, nazev text)");
        EXPECT_TRUE(refusal(empty.uri()).contains(QStringLiteral("has no integer primary key")));
        empty.scalar("drop table zeplo");
        empty.scalar(schema);
        empty.scalar("drop collation \"cs-CZ-x-icu\"");
        EXPECT_TRUE(refusal(empty.uri()).contains(QStringLiteral("has no Czech collation \"cs-CZ-x-icu\"")));
    }
}

// Columns the catalogue does not have, of types with no equality or whose
// text is exact only as the server writes it, and a column the server computes.
TEST(Server, EveryColumnTypeRoundTripsAndComputedColumnsAreLeftToTheServer)
{
    TempCatalogue catalogue(CatalogueEngine::Server);
    catalogue.exec(QStringLiteral("alter table zeplo alter column id set generated always, "
                                  "add column cena numeric(8,2), add column udaje json, add column misto point, "
                                  "add column delka integer generated always as (length(nazev)) stored"));
    catalogue.exec(QStringLiteral("insert into zeplo (nazev, cena, udaje, misto) values "
                                  "('Kniha', 123456.70, '{\"a\": [1,  2]}', '(1.5,2)')"));
    ResultSet query(QStringLiteral("Query1"));
    query.setRequestLive(true);
    query.setSql({QStringLiteral("select * from zeplo"), QString(), QString()});
    query.open();
    EXPECT_EQ(query.fieldByName(QStringLiteral("cena"))->displayText(), QStringLiteral("123456.70"));
    EXPECT_FALSE(query.fieldByName(QStringLiteral("delka"))->canModify());
    query.edit();
    query.fieldByName(QStringLiteral("autor"))->setAsText(QStringLiteral("Jiný"));
    query.post();
    query.edit();
    query.fieldByName(QStringLiteral("cena"))->setAsText(QStringLiteral("99.95"));
    query.fieldByName(QStringLiteral("nazev"))->setAsText(QStringLiteral("Delší název"));
    query.post();
    EXPECT_EQ(catalogue.scalar(QStringLiteral("select concat_ws('|', autor, cena, udaje, misto, delka) from zeplo")).toString(),
              QStringLiteral("Jiný|99.95|{\"a\": [1,  2]}|(1.5,2)|11"));
    EXPECT_EQ(query.fieldByName(QStringLiteral("delka"))->asInteger(), 11);
    query.append();
    query.fieldByName(QStringLiteral("nazev"))->setAsText(QStringLiteral("Nová"));
    query.post();
    query.deleteRecord();
    query.first();
    query.deleteRecord();
    EXPECT_EQ(catalogue.count(), 0);
}

TEST(Server, ABulkSessionCopiesRowsInStreamsThemOutAndNamesTheLineOfARefusedRow)
{
    ServerDatabase database;
    ASSERT_TRUE(database.ok());
    PgConnection c(QString::fromStdString(database.uri()), PgSessionSettings{"zeplo-test", false, QString()});
    c.run(PgCommand(QStringLiteral("create table t (n int primary key, s varchar(3))")));
    c.copyIn(QStringLiteral("copy t from stdin"));
    c.copyData("1\tab\n2\t\\N\n");
    c.copyData("3\tcde\n");
    c.copyEnd();
    // Back in pipeline mode, the session goes on; its rows come one by one.
    std::vector<std::string> rows;
    c.stream(PgCommand(QStringLiteral("select n, s from t where n > $1 order by n"), {QStringLiteral("1")}),
             [&](const PgRowView &row) {
                 rows.push_back(std::string(row.text(0)) + "=" + (row.isNull(1) ? "null" : std::string(row.text(1))));
             });
    EXPECT_EQ(rows, (std::vector<std::string>{"2=null", "3=cde"}));

    c.copyIn(QStringLiteral("copy t from stdin"));
    c.copyData("4\tfg\n5\ttoo long\n");
    try {
        c.copyEnd();
        ADD_FAILURE() << "a value too long was taken";
    } catch (const PgRowRefused &e) {
        EXPECT_EQ(e.line, 2);
        EXPECT_TRUE(e.message().contains(QStringLiteral("too long"))) << e.message().toStdString();
    }
    // Given up on the sender's side, a copy stores nothing and the session goes on.
    c.copyIn(QStringLiteral("copy t from stdin"));
    c.copyData("6\tx\n");
    c.copyAbandon();
    EXPECT_EQ(PgRowView(c.run(PgCommand(QStringLiteral("select string_agg(n::text, ',' order by n) from t"))).get(), 0)
                  .text(0),
              "1,2,3");
}
