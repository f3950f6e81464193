#pragma once

#include <QString>

// Where the server keeps its state, from --db: a SQLite file path, or a PostgreSQL database
// as postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME (also postgres://). Parts are
// percent-decoded, so HOST may be a Unix-socket directory such as %2Frun%2Fpostgresql.
// Without a password in the URL, libpq takes PGPASSWORD or ~/.pgpass.
struct DatabaseUrl {
    enum class Backend { Sqlite, Postgres };

    Backend backend = Backend::Sqlite;
    QString path; // SQLite
    QString user;
    QString password;
    QString host; // a name, an IP address or a socket directory
    int port = 5432;
    QString database;
    // Why the text names no usable database, e.g. "names no user"; empty when it does.
    QString problem;

    static DatabaseUrl parse(const QString &text);
    // The text with any password replaced by ***, for logs and error messages; also for text
    // that does not parse.
    static QString masked(const QString &text);
};
