#pragma once
// The results store: an SQLite file (a bench on its own, and every bench's
// local queue) or a line's PostgreSQL server, both through Qt SQL.
//
// Schema (version kSchemaVersion; `schema_version` holds it, one row):
//   runs(id TEXT PRIMARY KEY, station, dut, mode, port, options (JSON text),
//        started, ended (ISO 8601 UTC text with milliseconds), pass (0/1),
//        failure, reason, measurements (JSON text), journal,
//        answer_median_ms, answer_max_ms (REAL, for reports without parsing),
//        forwarded (0/1: a local queue's record already on the server))
//   channels(run_id, channel, ok), primary key (run_id, channel)
//   indexes on runs(dut), runs(started), runs(mode)
// Migrations run at open, each in a transaction, from the stored version up.

#include "ResultRecord.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel::results {

// Where results go: a file path, or a `postgresql://user[:password]@host[:port]/db`
// URL (host may be a Unix socket folder, percent-encoded, or `?host=/folder`).
struct Location {
  enum class Kind { File, Server };
  Kind kind = Kind::File;
  QString file;  // Kind::File
  QUrl url;      // Kind::Server
  // Empty error text when `text` names a store, else what is wrong with it.
  static Location parse(const QString& text, QString* error);
  // For messages: the file, or the URL without its password.
  QString display() const;
};

// <the user's data folder>/results.sqlite: the default store, and the local
// queue in front of a server.
QString defaultResultsFile();
// The command line's --results, else KESTREL_RESULTS, else the settings
// screen's, else the default file. Empty texts count as not given.
QString chooseLocation(const QString& commandLine, const QString& settings);

struct Filter {
  QString dut;           // exact tag; empty: any
  QDateTime since;       // started at or after; invalid: any
  std::optional<int> mode;
  std::optional<bool> pass;
  int limit = 0;         // newest first; 0: no limit
};

// A store belongs to the thread that opened it: Qt SQL connections do.
class Store {
 public:
  static constexpr int kSchemaVersion = 2;

  // Opens the store, creating a file store's folder and file, and migrates
  // it to kSchemaVersion. A server gets `connectTimeoutS` to answer.
  // Null with the reason in `error` when it cannot.
  static std::unique_ptr<Store> open(const Location& where, QString* error, int connectTimeoutS = 5);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const Location& location() const { return where_; }
  int schemaVersion() const;

  // One transaction per record. A record whose ID is already stored is left
  // as it is and counts as stored. False with the reason when not stored.
  bool insert(const Record& r, QString* error);
  // Newest first.
  std::vector<Record> list(const Filter& f, QString* error) const;
  // By ID, or by a prefix only one record's ID starts with; otherwise null
  // with the reason (none found, how many share the prefix, a failure).
  std::optional<Record> find(const QString& idOrPrefix, QString* error) const;

  // A local queue's records not yet on the server, oldest first, and marking
  // them forwarded once the server has them.
  std::vector<Record> pending(int limit, QString* error) const;
  bool markForwarded(const QStringList& ids, QString* error);

  QSqlDatabase database() const;

 private:
  Store(Location where, QString connectionName);
  Location where_;
  QString connection_;
};

// Builds or migrates a store's schema up to `version` only. The store does
// this itself at open; tests use it to make a store of an earlier version.
bool migrate(QSqlDatabase& db, int version, QString* error);

}  // namespace kestrel::results
